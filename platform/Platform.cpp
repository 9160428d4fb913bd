#include "platform/Platform.h"
#include "platform/HeadlessPlatform.h"

#include <QEvent>
#include <QtCore/qnamespace.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>

namespace platform {

namespace {
Platform *installed = nullptr;
ClockFn clockFn = nullptr;
void *clockContext = nullptr;
SleepFn sleepFn = nullptr;
void *sleepContext = nullptr;
ControlTest controlTestFn = nullptr;
ControlIdentity controlIdentityFn = nullptr;

HeadlessPlatform &fallback()
{
    static HeadlessPlatform headless;
    return headless;
}
} // namespace

double clampVolume(double percent)
{
    return percent >= 0.0 ? (percent <= 100.0 ? percent : 100.0) : 0.0;
}

int keyCharacter(int key, const QString &text, Qt::KeyboardModifiers modifiers)
{
    // With Ctrl the window system types the letter keys as control characters (Ctrl+A 1, which is also the
    // code of a click); the script gets the letter the key types without Ctrl: lower case, capital with
    // Shift. Ctrl with any other key keeps its text.
    if ((modifiers & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z &&
        (text.isEmpty() || text.at(0).unicode() < 0x20))
        return (modifiers & Qt::ShiftModifier) ? key : key - Qt::Key_A + 'a';
    // The function keys carry their own characters, with or without a text of the window system's (its
    // Delete types 0x7F, its keypad arrows nothing), so a script sees one code for one key everywhere.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xF704 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Up: return 0xF700;
    case Qt::Key_Down: return 0xF701;
    case Qt::Key_Left: return 0xF702;
    case Qt::Key_Right: return 0xF703;
    case Qt::Key_Insert: return 0xF727;
    case Qt::Key_Delete: return 0xF728;
    case Qt::Key_Home: return 0xF729;
    case Qt::Key_End: return 0xF72B;
    case Qt::Key_PageUp: return 0xF72C;
    case Qt::Key_PageDown: return 0xF72D;
    case Qt::Key_Print: return 0xF72E;
    case Qt::Key_ScrollLock: return 0xF72F;
    case Qt::Key_Pause: return 0xF730;
    case Qt::Key_SysReq: return 0xF731;
    case Qt::Key_Stop: return 0xF734;
    case Qt::Key_Menu: return 0xF735;
    case Qt::Key_Clear: return 0xF739;
    case Qt::Key_Select: return 0xF741;
    case Qt::Key_Execute: return 0xF742;
    case Qt::Key_Undo: return 0xF743;
    case Qt::Key_Redo: return 0xF744;
    case Qt::Key_Find: return 0xF745;
    case Qt::Key_Help: return 0xF746;
    case Qt::Key_Mode_switch: return 0xF747;
    default: break;
    }
    return text.isEmpty() ? 0 : text.at(0).unicode();
}

void Platform::setAsking(Asking what, double sinceUs, bool endsAtAnswer)
{
    if (what == askingNow && sinceUs == askingSince && endsAtAnswer == answerEnds)
        return;
    // A wait that asked for a response stops asking (or another takes its place): from now on what was
    // pressed before its end is nobody's. It ended with the press that answered it, where one did.
    const bool ended = askingSince >= 0;
    if (ended) {
        const double now = clockUs();
        answeredUntil = answerUs >= 0 ? std::min(answerUs, now) : now;
        answeredSince = askingSince;
    }
    askingNow = what;
    askingSince = sinceUs;
    answerEnds = endsAtAnswer;
    answerUs = -1;
    if (ended)
        forgetUnanswered();
}

bool Platform::nobodysKey(const QEvent *keyPress) const
{
    // The press may reach the caller before the input filter has noted it.
    return keyPress && keyPress->type() == QEvent::KeyPress && !pressCounts(pressMadeUs(keyPress));
}

double StampClock::momentUs(uint64_t stampMs, double seenUs) const
{
    if (stampMs == 0 || !(seenUs >= 0))
        return seenUs;
    // The stamp clock's count in milliseconds, nearest to the one our clock and the offset expect now
    // (the 32-bit count wraps; an event may be old, never by half its range).
    const auto stamp = uint32_t(stampMs);
    double stampUs = double(stamp) * 1000.0;
    if (learned) {
        const auto expected = int64_t(std::floor((seenUs - offsetUs) / 1000.0));
        stampUs = double(expected + int32_t(stamp - uint32_t(expected))) * 1000.0;
        if (stampUs < newestUs - FOREIGN_STAMP_US)
            return seenUs;
    }
    const double difference = seenUs - stampUs;
    if (!learned || difference < offsetUs) {
        offsetUs = difference;
        learned = true;
    }
    newestUs = std::max(newestUs, stampUs);
    return stampUs + offsetUs;
}

double pressMomentUs(uint64_t stampMs, double seenUs)
{
    return current().stampMomentUs(stampMs, seenUs);
}

void setControlTest(ControlTest test)
{
    controlTestFn = test;
}

ControlTest controlTest()
{
    return controlTestFn;
}

void setControlIdentity(ControlIdentity identity)
{
    controlIdentityFn = identity;
}

ControlIdentity controlIdentity()
{
    return controlIdentityFn;
}

void Platform::notice(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
}

Platform &current()
{
    return installed ? *installed : fallback();
}

void install(Platform *p)
{
    installed = p;
}

void setClock(ClockFn fn, void *context)
{
    clockFn = fn;
    clockContext = context;
}

double clockUs()
{
    if (clockFn)
        return clockFn(clockContext);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000) + double(ts.tv_nsec % 1000) / 1000.0;
}

namespace {
double alertUs = 0;
int alertDepth = 0;
} // namespace

double alertTimeUs()
{
    return alertUs;
}

// Alerts inside alerts (a background pass that raises one) count once, from the outer alert.
AlertTimer::AlertTimer() : start(clockUs())
{
    ++alertDepth;
}

AlertTimer::~AlertTimer()
{
    if (--alertDepth == 0)
        alertUs += clockUs() - start;
}

void setSleep(SleepFn fn, void *context)
{
    sleepFn = fn;
    sleepContext = context;
}

void sleepSeconds(double seconds)
{
    if (sleepFn) {
        sleepFn(seconds, sleepContext);
        return;
    }
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace platform
