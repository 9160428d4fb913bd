// A questionnaire run without a window: scripted pages, a fake clock and a seeded random source, driven by
// an answers script. qdfrun and the tests both run questionnaires through it, so they behave alike.
//
// The answers script has one line per page shown, in order:
//   choice page          the 1-based numbers of the chosen answers, separated by commas ("2", "1,3")
//   scale or slider page the segment index or slider position (empty: the page's preselection)
//   text-input page      the text typed
//   time or number page  the number, or a time of day as hh:mm (minutes since midnight)
//   user-data page       id,gender,age (gender 0 female, 1 male, empty none)
//   information page     any line (OK)
//   BACK                 the back key (ignored while BACK is hidden)
//   TIMEOUT              the page's time runs out
//   WAIT <seconds>       the clock moves on before the next line (a page whose time runs out meanwhile
//                        times out)
// A choice or scale answer ending in "+" also selects the plus of the marker switch.
#pragma once

#include "questionnaire/QDFExecute.h"
#include "questionnaire/qdf_host.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <random>

namespace qdf {

// Pages that only note what they show and take their answers from the driver.
class ScriptedPages : public PageDisplay {
public:
    void openWindow(const DeviceWindow &window) override;
    void closeWindow() override;
    void setBackShown(bool shown) override { back = shown; }
    bool backShown() const override { return back; }
    void clritems() override {}
    void setPopup(const ChoicePage &page) override;
    QString setASKView(int kind, const QString &header, const QString &scale, const QString &left, const QString &right,
                       int16_t time) override;
    void setTimeSelect(int16_t header, int16_t kind) override;

    // One line per page or message shown, e.g. "ASK1 @Q1@How? [yes|no]".
    QStringList transcript;
    std::function<void(const QString &)> onShow;
    bool windowOpen = false;
    DeviceWindow window;
    int lastKind = 0;       // kind of the last setASKView page
    int16_t choiceCount = 0; // answers of the last choice page
    QString typed;          // the text of the input page
    uint16_t pickerValue = 0;

private:
    void show(const QString &line);
    bool back = false;
    bool pickerUp = false;
};

// The fake clock, page timer and message loop.
class ScriptedHost : public RunnerHost {
public:
    ScriptedHost(const QDateTime &start, const QString &temp, uint32_t seed) : clock(start), temp(temp), random(seed) {}
    QDateTime now() override { return clock; }
    void startPageTimer(double seconds, std::function<void()> fire) override;
    void stopPageTimer() override { pending = nullptr; }
    void runMessageLoop(double seconds) override { clock = clock.addMSecs(qint64(seconds * 1000)); }
    void stopMessageLoop() override {}
    uint16_t random15() override { return uint16_t(random() % 32768u); }
    QString tempFolder() override { return temp; }

    // Moves the clock on; a page timer that falls due fires.
    void advance(double seconds);
    // Lets the pending page timer run out; false when none is pending.
    bool expire();
    bool timerPending() const { return bool(pending); }
    double timerSeconds() const { return pendingSeconds; }

    QDateTime clock;

private:
    QString temp;
    std::mt19937 random;
    std::function<void()> pending;
    double pendingSeconds = 0;
    QDateTime due;
};

struct HeadlessResult {
    int status = 0;  // 0 the run ended, 2 it failed
    QString error;   // why it failed
};

// Runs a compiled questionnaire (compile it first, with its home folder) with the answers, line by line.
HeadlessResult run_with_answers(QDFExecute &runner, ScriptedPages &pages, ScriptedHost &host, const QString &path,
                                const QStringList &answers);

} // namespace qdf
