// The recorder layer's small services.
#include "recorder/link/utils.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/paths.h"
#include "engine/string_functions.h"
#include "engine/system_sounds.h"
#include "engine/timebase.h"
#include "platform/Platform.h"

#include <QDir>

#include <algorithm>

namespace Utils {

void ShowCode(int32_t code)
{
    platform::current().alert(QStringLiteral("Error:"), QStringLiteral("Error Code: %1").arg(code),
                              {QStringLiteral("OK")});
}

// A named sound by its code, at volume percent (held to 0 .. 100).
void PlaySoundA(int32_t code, double volume)
{
    // The range check comes before the narrowing: cast directly, 65535 would turn into -1 and pick
    // a sound, while here it becomes 0.
    play_system_sound(code >= -16 && code <= -1 ? int16_t(code) : int16_t(0), volume);
}

} // namespace Utils

namespace {
// The longest sleep between two turns of a recorder wait.
constexpr double WAIT_SLICE_US = 10000;
} // namespace

bool run_stopping()
{
    return tcle && tcle->rterror;
}

// The stop is tested on both sides of the alert because the run may end while it is up, and then
// the button no longer counts. Button 0 means again; any other result gives up.
RetryAnswer ask_to_retry(const QString &title, const QString &text, const QStringList &buttons, int giveUp)
{
    if (run_stopping())
        return RetryAnswer::Stopped;
    const int button = platform::current().retryAlert(title, text, buttons, giveUp);
    if (run_stopping())
        return RetryAnswer::Stopped;
    return button == 0 ? RetryAnswer::Again : RetryAnswer::GiveUp;
}

// True tells the caller to abandon its wait because the run is stopping. Without an interpreter
// there are no tasks to serve and the answer is false.
bool recorder_wait_turn()
{
    if (!tcle)
        return false;
    if (tcle->rterror)
        return true;
    tasker(1000);
    if (stop_chord_due(GetUs()))
        stop_run_by_chord();
    // Read afresh, since the tasks or the chord may have set the error during this turn.
    return run_stopping();
}

// The turn comes before the time check, so even 0 ms serves the tasks once and notices a stop. A
// 25 ms wait sleeps in slices of at most 10 ms, the last one cut to what is left.
bool recorder_wait_ms(int ms)
{
    const double until = GetUs() + ms * 1000.0;
    for (;;) {
        if (recorder_wait_turn())
            return true;
        const double left = until - GetUs();
        if (left <= 0)
            return false;
        platform::sleepSeconds(std::min(left, WAIT_SLICE_US) / 1e6);
    }
}

namespace ZDUtils {

// Returns 1 for an existing folder even when no name matches; on 0, out is untouched. Names are
// appended, and only the new ones are sorted.
int GetDirEntries(const QString &folder, const QString &match, QStringList &out)
{
    const QString path = tcle ? tcle->ConstructPath(folder) : folder;
    const QDir dir(path);
    // An empty path needs its own test, as QDir takes it for the current directory.
    if (path.isEmpty() || !dir.exists())
        return 0;
    QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    if (!match.isEmpty())
        names.erase(std::remove_if(names.begin(), names.end(), [&](const QString &n) { return !n.contains(match); }),
                    names.end());
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return numericCompare(a, b) < 0; });
    out += names;
    return 1;
}

} // namespace ZDUtils

void CShowCode(int32_t code)
{
    Utils::ShowCode(code);
}

void BeepN(int)
{
    platform::current().playSound(QStringLiteral("Frog"));
}

double GetAudioLevel(int32_t flags)
{
    return (flags & 0x8000) ? 1.0 : 0.0;
}

QString Get_BundlePath(const QString &name)
{
    return QDir(program_folder()).filePath(name);
}

// Fields sit at fixed columns, whatever separates them; non-digits are skipped and missing fields
// count as 0. "01:02:03.004" gives 3723004.
int32_t _hmstms(const QString &text)
{
    auto field = [&](int at, int digits) {
        int v = 0;
        for (int i = at; i < at + digits && i < text.size(); ++i)
            if (text[i].isDigit())
                v = v * 10 + text[i].digitValue();
        return v;
    };
    return ((field(0, 2) * 60 + field(3, 2)) * 60 + field(6, 2)) * 1000 + field(9, 3);
}

// Maps a to 0 .. 200 through ten straight segments of 20 each. For 5000 the second applies:
// (100000 - 44741) / 7519 = 7, plus 20, gives 27.
uint32_t logtrans(uint32_t a)
{
    struct Step {
        uint32_t upTo, offset, divisor, base;
    };
    static constexpr Step steps[] = {
        {2425, 4794, 2132, 0},          {9944, 44741, 7519, 20},          {32073, 187816, 22129, 40},
        {92349, 611322, 60276, 60},     {250000, 1768255, 157651, 80},    {653446, 4798277, 403446, 100},
        {1672185, 12559551, 1018739, 120}, {4224011, 32167787, 2551826, 140}, {10584221, 81300115, 6360210, 160},
        {26387536, 203782763, 15803315, 180},
    };
    // Also keeps b - offset from wrapping below zero, which would happen in the first segment up
    // to 239.
    if (a <= 293)
        return 0;
    // The product wraps only for values far above the last segment, which return 200 without using
    // it.
    const uint32_t b = 20 * a; // unsigned 32-bit, as the scale was defined
    for (const Step &s : steps)
        if (a <= s.upTo)
            return (b - s.offset) / s.divisor + s.base;
    return 200;
}
