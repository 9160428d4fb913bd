#include "engine/timebase.h"

#include "platform/Platform.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/convert.h"
#include "engine/extension.h"
#include "engine/whole_file.h"

#include <QDateTime>
#include <QString>

#include <optional>

uint32_t theNumberOfFlushedEvents = 0;

namespace {
// The repeating background timer exists from run start to the end of the run.
bool nst = false;

// Clears the re-entry guard however the pass is left, so a throwing service cannot switch the pass off
// for the rest of the program.
struct PassGuard {
    PassGuard() { bgtasks_activ = 1; }
    ~PassGuard() { bgtasks_activ = 0; }
};

double recorded_key_us = 0;

// When the waits last asked for the stop chord (GetUs); below 0 before any run.
double chord_asked_us = -1;

// The moment a recording wait keeps for the key it takes now: when the key was pressed, where the
// platform knows it (the time the event took to reach the queue is no part of the reaction; a press
// between two recording waits of a presentation counts from its own moment, and one from before the
// presentation never reaches the wait); else, for a key of unknown moment, now.
double key_moment_us()
{
    const double pressed = platform::current().lastKeyUs();
    return pressed >= 0 ? pressed : GetUs();
}
} // namespace

double RecordedKeyUs()
{
    return recorded_key_us;
}

double GetUs()
{
    return platform::clockUs();
}

double GetMs()
{
    return GetUs() / 1000.0;
}

bool stop_chord_held()
{
    constexpr uint32_t chord = platform::MOD_SHIFT | platform::MOD_OPTION | platform::MOD_COMMAND;
    return (platform::current().modifierFlags() & chord) == chord;
}

void stop_run_by_chord()
{
    if (tcle)
        tcle->fail(RT_BREAK_ERROR);
}

bool stop_chord_due(double nowUs)
{
    // A clock that went back (another run's, or a test's) counts as time passed.
    if (chord_asked_us >= 0 && nowUs >= chord_asked_us && nowUs - chord_asked_us < double(StopChordPoll::WAIT_US))
        return false;
    chord_asked_us = nowUs;
    return stop_chord_held();
}

void stop_chord_new_run()
{
    chord_asked_us = GetUs();
}

void stop_chord_in_modal_loop()
{
    // A dialog or an alert (the script's own, or one of the program's beside the run) holds the
    // interpreter in its modal loop, where no wait asks for the chord; the background timer fires in that
    // loop too and asks instead. Held, the chord ends the dialog as though cancelled, and the run with it
    // once the statement that opened the dialog returns. The alert of an error already raised is left
    // alone: it is the run's last word.
    platform::Platform &p = platform::current();
    if (!tcle || tcle->rterror || !p.modalLoopOpen() || !stop_chord_due(GetUs()))
        return;
    stop_run_by_chord();
    p.endModalLoops();
}

// Waits run up to 2^31 ms (almost 25 days): the stop chord is asked every tenth of a second of waiting,
// counted across the waits.
void WaitMs_BgTasks(int32_t ms)
{
    const bool recordKey = ms < 0;
    const int64_t limit = (recordKey ? -int64_t(ms) : int64_t(ms)) * 1000;
    const int64_t start = int64_t(GetUs());
    uint16_t rounds = 0;
    // A short wait ends long before its 65536th round: without a slice of its own a loop of them would
    // never let the window system expose and paint (a screen mapped again would stay black). One slice
    // as the wait begins, counted in its time, keeps its end where it was; a wait of 0 ms is a pass alone.
    // The recording asks for the whole of its wait: every key and click is the recording's, wherever it
    // lands (on a control, in a focused field), and what comes after the response is consumed and dropped,
    // so a key pressed after the response never reaches a field. It asks from its presentation (RRTIME):
    // a press made before it (a tap in the fixation, a key already down, any repeat of it) is no response
    // and nobody's; every wait of the presentation asks from the same moment, so a press between two
    // short recording waits is never lost and counts from its own moment.
    std::optional<platform::AskingFor> asking;
    if (recordKey && tcle)
        asking.emplace(platform::Asking::Key, double(PresentationTime) * 1000.0);
    if (limit > 0)
        platform::current().runLoopSlice();
    for (;;) {
        bgtasks();
        // The wait takes what it has handled before it looks at its time: the slice as it begins (or the
        // pass) may queue a key and outlast a wait of a millisecond or two, and what the wait leaves in the
        // queue as it ends is nobody's.
        if (recordKey && tcle) {
            // Every key is consumed; only the first one of a presentation is kept.
            const int key = tcle->ChkKey();
            if (TKey == 0 && int16_t(key) > 0) {
                recorded_key_us = key_moment_us();
                TTime = trunc64(recorded_key_us / 1000.0 - double(PresentationTime));
                TKey = uint8_t(key);
                // The response answers the presentation: a press made after it that the wait does not
                // reach before its time is up (one the program handles only after the wait) is the next
                // reader's. What the wait reaches it consumes.
                platform::current().answeredAt(recorded_key_us);
            }
        }
        const int64_t now = int64_t(GetUs());
        if (now - start >= limit)
            return;
        if (stop_chord_due(double(now)))
            return stop_run_by_chord();
        // A run-loop slice costs far more than a round: one in 65536 rounds keeps the wait precise.
        if (++rounds == 0)
            platform::current().runLoopSlice();
    }
}

void WaitUs_BgTasks(int32_t us)
{
    const int64_t limit = us < 0 ? -int64_t(us) : int64_t(us);
    const int64_t start = int64_t(GetUs());
    for (;;) {
        const int64_t now = int64_t(GetUs());
        if (now - start >= limit)
            return;
        if (stop_chord_due(double(now)))
            return stop_run_by_chord();
        if (lockflag == 0)
            ngbgtasks();
    }
}

void tasker(int32_t ms)
{
    if (GetMs() - last_lp > ms) {
        bgtasks();
        platform::current().runLoopSlice();
        last_lp = GetMs();
    }
}

void bgtasks()
{
    if (lockflag) [[unlikely]] {
        if (lockflag == 2)
            ngbgtasks();
        return;
    }
    if (bgtasks_activ)
        return;
    PassGuard guard;
    // The automatic variables step before the subsystems' pass, so the screens show this pass's values;
    // the timers follow it.
    if (tcle)
        tcle->HandleAutoVar();
    run_extensions_background();
    if (tcle)
        tcle->HandleTimers();
    ngbgtasks();
}

void ngbgtasks()
{
    run_extensions_acquisition();
}

bool run_lock_wait(const QString &path, int64_t waitedMs, long pauseMs, bool stoppable,
                   const std::function<bool(const QString &, qint64, long)> &outer)
{
    // One wait at a time: whether it has been told, and whether the run had an error already as it began
    // (a write then waits its time: only what happens during the wait ends it).
    static bool waiting = false, told = false, erredBefore = false;
    if (pauseMs == 0) {
        waiting = told = false;
        return outer ? outer(path, waitedMs, 0) : true;
    }
    if (!waiting) {
        waiting = true;
        erredBefore = tcle && tcle->rterror;
    }
    // Told as the system's own notice (the workbench's print window; a command-line tool's standard error
    // stream), never as part of what the script prints.
    if (!told && waitedMs >= LOCK_WAIT_TOLD_MS) {
        told = true;
        platform::current().notice(lock_wait_words(path) + QLatin1Char('\n'));
    }
    bgtasks();
    platform::current().runLoopSlice();
    if (stoppable && !erredBefore && tcle) {
        if (!tcle->rterror && stop_chord_due(GetUs()))
            stop_run_by_chord();
        // The run ends (the chord, or an error the slice's events raised): so does the wait.
        if (tcle->rterror)
            return false;
    }
    if (outer)
        return outer(path, waitedMs, pauseMs);
    platform::sleepSeconds(double(pauseMs) / 1000.0);
    return true;
}

void fill_wall_clock(const QDateTime &local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    rt_hour = uint8_t(t.hour());
    rt_mins = uint8_t(t.minute());
    rt_secs = uint8_t(t.second());
    rt_day = uint8_t(d.day());
    rt_month = uint8_t(d.month());
    rt_year = uint8_t((d.year() + 48) % 256);
}

// ---- The interpreter's side of the time base ----

void TCL_EXECUTE::bgt_timer(uint16_t on)
{
    if (on) {
        if (!nst) {
            // The pass uses nothing of this object, so the timer never holds on to it.
            platform::current().startRepeatingTimer(BG_TIMER_MS, [] {
                bgtasks();
                stop_chord_in_modal_loop();
            });
            nst = true;
        }
    } else if (nst) {
        platform::current().stopRepeatingTimer();
        nst = false;
    }
}

void TCL_EXECUTE::nbgtask()
{
    bgtasks();
}

void TCL_EXECUTE::w32rloop()
{
    platform::current().runLoopSlice();
}

void TCL_EXECUTE::flushEvents()
{
    theNumberOfFlushedEvents = platform::current().flushEvents();
}

// Nothing else runs during LOCK, but a count of milliseconds can be made to last for ever: the stop
// chord is asked every tenth of a second, which costs the wait's precision nothing.
void TCL_EXECUTE::lock(int64_t ms)
{
    const int64_t start = int64_t(GetUs());
    for (;;) {
        const int64_t now = int64_t(GetUs());
        if ((now - start) / 1000 >= ms)
            return;
        if (stop_chord_due(double(now))) {
            fail(RT_BREAK_ERROR);
            return;
        }
    }
}

void TCL_EXECUTE::UpdateTime()
{
    fill_wall_clock(QDateTime::currentDateTime());
}

int TCL_EXECUTE::ChkKey()
{
    return platform::current().nextKey();
}
