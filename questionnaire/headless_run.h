// A questionnaire run without a window: scripted pages, a fake clock and a seeded random source, driven by
// an answers script. qdfrun and the tests both run questionnaires through it, so they behave alike. The
// scripted pages build and answer every page through the same page model as the window's widgets.
//
// The answers script has one line per page shown, in order. An empty line presses OK without touching
// the page (its preselection, the picker's start value); while the page's OK is hidden it fails the run
// ("OK is hidden"). Otherwise:
//   choice page          the taps, as 1-based answer numbers separated by commas ("2", "1,3"), taken as
//                        the page takes taps: a tap on a chosen answer unchooses it, taps past the
//                        maximum change nothing, on a one-answer page the last tap wins
//   scale page           the 0-based segment tapped
//   slider page          the slider position 0 .. 100
//   text-input page      the text typed
//   time or number page  the number set on the picker's digits, or hh:mm on a time page
//   user-data page       id,gender,age (gender 0 female, 1 male; an empty field is left as it stands,
//                        "" erases the id or the age the field shows)
//   information page     any line (OK)
//   BACK                 the back key (ignored while BACK is hidden)
//   TIMEOUT              the page's time runs out
//   WAIT <seconds>       the clock moves on before the next line (a page whose time runs out meanwhile
//                        times out)
// A choice, scale or slider answer ending in "+" also taps the "+" of the marker switch (iPad pages
// with GOP 0x400). A line that the page cannot take fails the run.
#pragma once

#include "questionnaire/QDFExecute.h"
#include "questionnaire/page_model.h"
#include "questionnaire/qdf_host.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <random>

namespace qdf {

// Pages that note what they show and take their answers from the driver, through the page model.
class ScriptedPages : public PageDisplay {
public:
    void openWindow(const DeviceWindow &window) override;
    void closeWindow() override;
    void setBackShown(bool shown) override { back = shown; }
    bool backShown() const override { return back; }
    void clritems() override { page.clear(); }
    void setPopup(const ChoicePage &choice) override;
    QString setASKView(int kind, const QString &header, const QString &scale, const QString &left, const QString &right,
                       int16_t time) override;
    void setTimeSelect(int16_t header, int16_t kind) override;

    // Applies an answers line to the page that waits (`waiting`: the command code of the page); an
    // error text when the page cannot take it.
    QString answer(int16_t waiting, const QString &line);

    // One line per page or message shown, e.g. "ASK1 @Q1@How? [yes|no]".
    QStringList transcript;
    std::function<void(const QString &)> onShow;
    // Called when the window opens and after every page is built.
    std::function<void(const DeviceWindow &)> onWindow;
    std::function<void(const Page &)> onPage;
    bool windowOpen = false;
    DeviceWindow window;
    Page page;

private:
    void show(const QString &line);
    void built();
    bool back = false;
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
