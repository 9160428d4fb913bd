// The headless platform for tests and tools: records every alert, sound and printed text in order,
// answers alerts from a queue (default: the first button), never blocks, and offers a fake clock that
// advances on every read (so busy waits end) and a key/click queue.
#pragma once

#include "platform/Platform.h"

#include <QQueue>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class HeadlessPlatform : public Platform {
public:
    struct Alert {
        QString title;
        QString text;
        QStringList buttons;
    };

    int alert(const QString &title, const QString &text, const QStringList &buttons = {}) override;
    int retryAlert(const QString &title, const QString &text, const QStringList &buttons, int giveUp) override;
    void playSound(const QString &name, double volumePercent = 100.0) override;
    uint32_t modifierFlags() override;
    QList<QRect> displays() override;
    void runLoopSlice(double maxSeconds = 0.0) override;
    uint32_t flushEvents() override;
    int nextKey() override;
    double lastKeyUs() const override { return lastKeyTimeUs; }
    void startRepeatingTimer(int intervalMs, std::function<void()> action) override;
    void stopRepeatingTimer() override;
    void printAppend(const QString &text, bool scrollToEnd) override;
    bool printWindowUp() const override { return printUp; }
    void log(const QString &line) override;
    QString filePanel(const FilePanel &panel) override;
    bool chooser(Chooser &chooser) override;

    // What happened, in order. Of the alerts only the latest are kept (at most keptAlerts, the older half
    // dropped when that is reached), so that a run answering alerts for hours holds no growing record;
    // alertsShown counts them all.
    std::vector<Alert> alerts;
    size_t keptAlerts = 10000;
    uint64_t alertsShown = 0;
    QStringList sounds;
    QList<double> soundVolumes; // the volume of each sound, in percent (0 .. 100)
    QString printed;
    int printScrolls = 0; // appends that asked the window to scroll to its end
    QStringList logLines;
    bool printUp = false;
    int runLoopSlices = 0;

    // Answers for the next alerts (button indices); empty means the first button.
    QQueue<int> alertAnswers;
    // Every file panel asked for, in order, and the answers for the next ones (a chosen path each; a null
    // text, or an empty queue, cancels).
    std::vector<FilePanel> panels;
    QQueue<QString> panelAnswers;
    // Every chooser asked for, in order, as given, and the answers for the next ones: OK or Cancel, and
    // with OK the values chosen (each value an answer gives replaces the given one at its place; values it
    // leaves out stay as given). An empty queue answers OK with the values as given.
    struct ChooserAnswer {
        bool ok = true;
        QList<double> numbers;
        QStringList texts;
    };
    std::vector<Chooser> choosers;
    QQueue<ChooserAnswer> chooserAnswers;
    // Pending keys and clicks (character code, or 1 for a click), handed out by nextKey.
    QQueue<int> keys;
    // The moments the pending keys were pressed (clockUs scale), for tests that give them: the first entry
    // goes with the first key; keys beyond the list have no known moment.
    QQueue<double> keyTimesUs;
    double lastKeyTimeUs = -1;
    // Modifier flags reported by modifierFlags; modifierAfterReads > 0 reports them only after that many
    // reads (so a test can press the stop chord in the middle of a run).
    uint32_t modifiers = 0;
    int modifierAfterReads = 0;
    int modifierReads = 0;
    // Displays reported (one 1920x1080 display by default).
    QList<QRect> displayList{QRect(0, 0, 1920, 1080)};

    // Repeating timer: fires from runLoopSlice when the fake clock has passed its next due time.
    bool timerActive = false;
    int timerInterval = 0;
    double timerDueUs = 0;
    std::function<void()> timerAction;
    int timerFires = 0;

    // Optional observers, for tools that show what happens as it happens.
    std::function<void(const Alert &)> onAlert;
    std::function<void(const QString &name, double volumePercent)> onSound;
    std::function<void(const QString &)> onPrint;
    std::function<void(const Chooser &)> onChooser;
    // Runs in every run-loop slice: a tool whose windows stand on a real display handles the window
    // system's events there, so that they are exposed and painted.
    std::function<void()> onRunLoopSlice;

    // Clears everything recorded and queued.
    void reset();

private:
    // Records the alert and takes the next queued answer, or unanswered when none is queued.
    int answer(const QString &title, const QString &text, const QStringList &buttons, int unanswered);
};

// A fake clock: every read advances the time by stepUs, so busy waits end after a known number of reads.
// Install with install(); uninstall() restores the real clock and sleeps.
class FakeClock {
public:
    double nowUs = 1000000.0;
    double stepUs = 1.0;
    uint64_t reads = 0;
    double sleptSeconds = 0;

    void install();
    static void uninstall();
    void advanceUs(double us) { nowUs += us; }
};

} // namespace platform
