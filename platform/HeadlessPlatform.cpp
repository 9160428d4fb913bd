/*
 * Stands in for a user and a window system: callers fill queues of answers and keys, and the
 * overrides record requests and take the next entry. Alert and chooser observers run before the
 * answer is dequeued, so they can still queue it. Time comes from clockUs, which FakeClock can
 * replace, and the repeating timer fires only from runLoopSlice.
 */
#include "platform/HeadlessPlatform.h"

#include <cstddef>

namespace platform {

int HeadlessPlatform::answer(const QString &title, const QString &text, const QStringList &buttons, int unanswered)
{
    AlertTimer timing;
    // There is at least one button from here on, so index 0 is a valid fallback below.
    Alert a{title, text, buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons};
    // Trims before appending: at a limit of 10000, 5001 old entries go and 4999 stay. A limit of 0
    // turns trimming off.
    if (keptAlerts > 0 && alerts.size() >= keptAlerts)
        alerts.erase(alerts.begin(), alerts.begin() + std::ptrdiff_t(alerts.size() / 2 + 1));
    alerts.push_back(a);
    ++alertsShown;
    if (onAlert)
        onAlert(a);
    int chosen = alertAnswers.isEmpty() ? unanswered : alertAnswers.dequeue();
    // An unanswered retryAlert passes here too: giveUp 2 with two buttons becomes 0.
    if (chosen < 0 || chosen >= a.buttons.size())
        chosen = 0;
    return chosen;
}

int HeadlessPlatform::alert(const QString &title, const QString &text, const QStringList &buttons)
{
    return answer(title, text, buttons, 0);
}

int HeadlessPlatform::retryAlert(const QString &title, const QString &text, const QStringList &buttons, int giveUp)
{
    return answer(title, text, buttons, giveUp);
}

void HeadlessPlatform::playSound(const QString &name, double volumePercent)
{
    const double volume = clampVolume(volumePercent);
    sounds << name;
    soundVolumes << volume;
    if (onSound)
        onSound(name, volume);
}

uint32_t HeadlessPlatform::modifierFlags()
{
    ++modifierReads;
    // With modifierAfterReads at 2, the first two reads return 0 and the third returns the flags.
    if (modifierReads <= modifierAfterReads)
        return 0;
    return modifiers;
}

QList<QRect> HeadlessPlatform::displays()
{
    return displayList;
}

void HeadlessPlatform::runLoopSlice(double)
{
    ++runLoopSlices;
    if (onRunLoopSlice)
        onRunLoopSlice();
    if (timerActive && timerAction && clockUs() >= timerDueUs) {
        // Counting from now makes a late slice fire once: at 100 ms, due at 1100000 and reached at
        // 1450000, the next is due near 1550000. It is set before the action runs, so a restart
        // inside the action keeps its own due time.
        timerDueUs = clockUs() + timerInterval * 1000.0;
        ++timerFires;
        auto action = timerAction; // the action may stop the timer
        action();
    }
}

uint32_t HeadlessPlatform::flushEvents()
{
    uint32_t n = uint32_t(keys.size());
    keys.clear();
    keyTimesUs.clear();
    return n;
}

int HeadlessPlatform::nextKey()
{
    // A key whose moment a test gives is judged by it as the workbench judges a press; one of unknown
    // moment counts.
    while (!keys.isEmpty()) {
        // Both queues advance even for a key that is then refused, which keeps later times matched
        // to their keys.
        lastKeyTimeUs = keyTimesUs.isEmpty() ? -1 : keyTimesUs.dequeue();
        const int key = keys.dequeue();
        if (pressCounts(lastKeyTimeUs))
            return key;
    }
    return 0;
}

void HeadlessPlatform::startRepeatingTimer(int intervalMs, std::function<void()> action)
{
    timerActive = true;
    timerInterval = intervalMs;
    timerDueUs = clockUs() + intervalMs * 1000.0;
    timerAction = std::move(action);
}

void HeadlessPlatform::stopRepeatingTimer()
{
    timerActive = false;
    timerAction = nullptr;
}

void HeadlessPlatform::printAppend(const QString &text, bool scrollToEnd)
{
    printUp = true;
    printed += text;
    if (scrollToEnd)
        ++printScrolls;
    if (onPrint)
        onPrint(text);
}

void HeadlessPlatform::log(const QString &line)
{
    logLines << line;
}

QString HeadlessPlatform::filePanel(const FilePanel &panel)
{
    panels.push_back(panel);
    return panelAnswers.isEmpty() ? QString() : panelAnswers.dequeue();
}

bool HeadlessPlatform::chooser(Chooser &c)
{
    AlertTimer timing;
    choosers.push_back(c);
    if (onChooser)
        onChooser(c);
    if (chooserAnswers.isEmpty())
        return true;
    const ChooserAnswer a = chooserAnswers.dequeue();
    if (!a.ok)
        return false;
    // Bounded by both lists: an answer of {2} turns {1, 9600, 1} into {2, 9600, 1}, and surplus
    // values are ignored.
    for (qsizetype i = 0; i < a.numbers.size() && i < c.numbers.size(); ++i)
        c.numbers[i] = a.numbers[i];
    for (qsizetype i = 0; i < a.texts.size() && i < c.texts.size(); ++i)
        c.texts[i] = a.texts[i];
    return true;
}

// Observers, keptAlerts and the asking state held in Platform survive this.
void HeadlessPlatform::reset()
{
    alerts.clear();
    alertsShown = 0;
    sounds.clear();
    soundVolumes.clear();
    printed.clear();
    printScrolls = 0;
    logLines.clear();
    printUp = false;
    runLoopSlices = 0;
    alertAnswers.clear();
    keys.clear();
    keyTimesUs.clear();
    lastKeyTimeUs = -1;
    panels.clear();
    panelAnswers.clear();
    choosers.clear();
    chooserAnswers.clear();
    modifiers = 0;
    modifierAfterReads = 0;
    modifierReads = 0;
    displayList = {QRect(0, 0, 1920, 1080)};
    stopRepeatingTimer();
    timerFires = 0;
}

namespace {
double fakeClockRead(void *context)
{
    auto *c = static_cast<FakeClock *>(context);
    ++c->reads;
    // Advances before returning, so with the defaults the first read gives 1000001.
    c->nowUs += c->stepUs;
    return c->nowUs;
}
void fakeSleep(double seconds, void *context)
{
    auto *c = static_cast<FakeClock *>(context);
    c->sleptSeconds += seconds;
    c->nowUs += seconds * 1e6;
}
} // namespace

void FakeClock::install()
{
    // Only a raw pointer is registered, so this object must outlive its installation.
    setClock(fakeClockRead, this);
    setSleep(fakeSleep, this);
}

void FakeClock::uninstall()
{
    setClock(nullptr, nullptr);
    setSleep(nullptr, nullptr);
}

} // namespace platform
