// What the questionnaire runner needs of its surroundings, as two small interfaces: the handheld window
// with its pages, and the clock, page timer, message loop, random source and temporary folder. The
// workbench answers them with widgets, run-loop timers and the real clock; tests and qdfrun answer them
// with scripted pages and a fake clock, so the same runner code serves both.
#pragma once

#include "questionnaire/qdf_config.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

namespace qdf {

// The page results: the pages leave the participant's answer here; the runner reads it at OK.
extern int32_t segindex;        // chosen answer or scale segment (0-based), or the slider position
extern uint16_t multiselect;    // bit i: answer i of a multiple-choice page chosen
extern uint16_t selected_mins;  // value of a time or number page
extern uint16_t or_result;      // 0x80 from the "+" of the marker switch; the runner adds the mark bit 0x100
extern int16_t user_gender_val; // 0 female, 1 male, 3 none chosen
extern int16_t user_age_val;    // the age field's number as it stands (0 when it holds none)
extern QString user_id_text;    // the id field as it stands: the run's id when the page is built (empty
                                // while the run has none), then what is typed into it
extern uint8_t keyboardminchars; // minimum length of a typed text
extern int32_t sdialogbutton;   // 1 first button, 0 second button of the last two-button question

// The device window: its size and title follow the option words of the questionnaire.
struct DeviceWindow {
    bool ipad = true;
    bool centred = false;
    QString title;      // "Device iPad" or "Device iPod"
    int16_t width = 0;  // points
    int16_t height = 0;
};

// A choice page (ASK1, ASKS, ASKM).
struct ChoicePage {
    QString header;      // the question text as stored
    int16_t count = 0;   // answers
    int16_t preselection = 0;
    const QDF_CMD *command = nullptr; // the answers' text numbers
    int16_t voice = 1;
    int16_t step = 1;    // 1 ASK1 and ASKM, 2 ASKS
    int16_t flag = 0;
    int16_t most = 1;    // answers that may be chosen at once
};

class PageDisplay {
public:
    virtual ~PageDisplay() = default;
    virtual void openWindow(const DeviceWindow &window) = 0;
    virtual void closeWindow() = 0;
    // BACK enabled and shown, or disabled and hidden.
    virtual void setBackShown(bool shown) = 0;
    virtual bool backShown() const = 0;
    // Removes the controls of the page that is up.
    virtual void clritems() = 0;
    // `c_setPopup_utf`: a page of answers to choose from.
    virtual void setPopup(const ChoicePage &page) = 0;
    // `c_setASKView_utf`: kind 7 scale, 99 slider, 98 user data, 0 message (time: its display time),
    // -1 text input; -2 gives back the typed text and builds nothing.
    virtual QString setASKView(int kind, const QString &header, const QString &scale, const QString &left,
                               const QString &right, int16_t time) = 0;
    // `c_setTimeSelect`: builds a time or number page; when one is up, takes its value into
    // `selected_mins` and closes it instead.
    virtual void setTimeSelect(int16_t header, int16_t kind) = 0;
};

class RunnerHost {
public:
    virtual ~RunnerHost() = default;
    // The current date and time of the calendar.
    virtual QDateTime now() = 0;
    // The one page timer: a one-shot timer of `seconds` that calls `fire`; starting replaces the
    // pending one.
    virtual void startPageTimer(double seconds, std::function<void()> fire) = 0;
    virtual void stopPageTimer() = 0;
    // Turns the message loop for `seconds` (returns at once for 0), or until stopMessageLoop.
    virtual void runMessageLoop(double seconds) = 0;
    virtual void stopMessageLoop() = 0;
    // The next value 0..32767 of the random source that shuffles random jumps.
    virtual uint16_t random15() = 0;
    // The folder of the current run's record coutput.txt.
    virtual QString tempFolder() = 0;
};

} // namespace qdf
