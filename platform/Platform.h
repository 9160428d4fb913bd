// The platform layer: every alert, named sound, modifier-key query, display list, run-loop slice, the
// repeating background timer and the print window go through here. The application installs the Qt
// implementation; tests and tools install the headless one.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QtCore/qnamespace.h>

#include <cstdint>
#include <functional>

class QEvent;
class QWidget;

namespace platform {

// Modifier masks as the engine tests them (the stop chord is Shift + Option + Command = 0x1A0000).
// On a PC keyboard: Command = Ctrl, Option = Alt, Control = Meta.
enum ModifierMask : uint32_t {
    MOD_SHIFT = 0x20000,
    MOD_CONTROL = 0x40000,
    MOD_OPTION = 0x80000,
    MOD_COMMAND = 0x100000,
};

// A standard open or save panel, as a script asks for it.
struct FilePanel {
    enum class Kind {
        OpenFile,          // one existing file
        OpenFileOrFolder,  // one existing file or folder
        Save,              // a file name to write (the type list does not apply)
    };
    Kind kind = Kind::OpenFile;
    QString button;       // the confirm button's text
    QString message;      // the line shown above the file list
    QString proposedName; // the save panel's proposed file name
    QString startFolder;  // empty: the panel's own default folder
    QStringList types;    // file extensions the open panels accept; empty: any
};

// A script's chooser (the port and definition chooser of SBOX, the subject box of USBOX, the channel sets
// of CHSET) asked of a platform that has no chooser window of its own. It carries the values as given; an
// answer of OK leaves the chosen values in it.
struct Chooser {
    QString name;          // the chooser: "sbox", "us_sbox" or "chsets"
    QString title;         // its window title (empty where it has none)
    int x = 0, y = 0;      // its top-left corner in screen coordinates (y down)
    QList<double> numbers; // SBOX: the port, baud rate and definition choices (1-based); CHSET: channels, type
    QStringList texts;     // SBOX: the port name and the definition file name; USBOX: the result, the subject
};

// What the statement that runs now waits for. One rule decides whose a press of the participant's is, by
// the moment it was made (pressCounts): a wait that asks for a response (a recording from its presentation,
// WAIT KEY, the control wait's press away from the controls) takes only what was pressed after it began to
// ask; what was pressed before, and what was pressed while it asked and it did not take, is nobody's, never
// a later statement's. A wait that a press answers (WAIT KEY, the control wait's press away from the
// controls, a recording's response) ends at the moment that press was made: what was pressed after it is
// the next reader's, however late the program gets round to ending the wait. Where the press ends the
// wait (WAIT KEY, the control wait), what was pressed after it goes, as it is delivered, where it would
// go with no wait asking (askingAt): to the focused field, the control it lands on or the key queue; a
// recording runs its time and consumes what it reaches after its response. A key held down is one press,
// made when it went down: its repeats are judged by that moment. What is pressed while no statement asks
// for a response waits for the next reader (GETKEY, CHKKEY, MOUSB, a field or an automatic variable). A
// press that arrives while a statement asks for a key is that statement's wherever it lands (on a
// control, in a focused field).
enum class Asking {
    Nothing,
    Key,      // a key or a click: a recording wait (the whole of it), WAIT KEY, GETKEY
    Controls, // a control's report or a press away from the controls: the control wait
};

// The display stamps input by the millisecond: a press within a millisecond of the moment a wait began to
// ask may have been made after it, and is taken for one. (One made before a wait that asked for a response
// ended is not: that wait may have had it, and a key held from it must not answer the next.)
inline constexpr double PRESS_STAMP_GRAIN_US = 1000;

// Whether a press made at madeUs was made after something began to ask for it at sinceUs (a wait, the
// pictures of a choice shown), a press within the stamps' grain of that moment taken for one made after
// it. A press or a moment that is unknown (below 0) passes.
inline bool madeSince(double madeUs, double sinceUs)
{
    return madeUs < 0 || sinceUs < 0 || madeUs + PRESS_STAMP_GRAIN_US > sinceUs;
}

// Dates input events by the window system's millisecond stamps, however late the program handles them (a
// press during a long LOCK keeps its moment). The stamp clock need not be ours: its offset to ours is
// learned from the events themselves, as the smallest difference seen between our clock as an event is
// handled and its stamp (the quickest any event reached us). Stamps are cut to 32 bits (X server time
// wraps after 49.7 days): each is read as the count nearest to the one the learned offset expects now.
// An event without a stamp (0: a synthetic one), and one whose stamp lies far behind the newest seen
// (another clock's count among them), is dated when it is seen.
class StampClock {
public:
    // The moment on the clockUs scale of an event stamped stampMs and seen at seenUs; never later than
    // seenUs. Learns from the event.
    double momentUs(uint64_t stampMs, double seenUs) const;
    // A stamp this far behind the newest one seen is another clock's.
    static constexpr double FOREIGN_STAMP_US = 60e6;

private:
    // What it has learned; dating an event is no change of anything else.
    mutable bool learned = false;
    mutable double offsetUs = 0; // our clock minus the stamp clock, the smallest difference seen
    mutable double newestUs = 0; // the newest stamp seen, in microseconds of the stamp clock
};

class Platform {
public:
    virtual ~Platform() = default;

    // What the statement that runs now waits for (AskingFor sets it for the length of a wait), and since
    // when it asks for a response, on the clockUs scale; below 0 for a statement that polls (GETKEY called
    // again and again while an arrow is held), which asks for no response and takes what waits for it.
    Asking asking() const { return askingNow; }
    double askingSinceUs() const { return askingSince; }
    // The end of a wait that asked for a response forgets what it did not take (forgetUnanswered). It
    // ends at the moment of the press that answered it (answeredAt), else when it stops asking.
    // endsAtAnswer: the first press it takes ends it (WAIT KEY, the control wait that a press away from
    // the controls ends), as against a recording, which runs its time and consumes what it reaches.
    void setAsking(Asking what, double sinceUs = -1, bool endsAtAnswer = false);
    bool endsAtAnswer() const { return answerEnds; }
    // Whom a press made at madeUs (clockUs scale) finds asking as it is delivered: the wait that asks now,
    // unless that wait ends at its answer and a press made before this one answered it. Then no wait asks
    // for it: it goes where it would go with no wait asking (the focused field, the control it lands on,
    // the key queue), however late the program gets round to ending the wait. A press of unknown moment
    // (below 0) finds the wait that asks now.
    Asking askingAt(double madeUs) const
    {
        return answerEnds && answerUs >= 0 && madeUs > answerUs ? Asking::Nothing : askingNow;
    }
    // The wait that asks now for a response was answered by the press made at madeUs (clockUs scale): it
    // ends at that moment, however late the program gets round to ending it, so that a press made after
    // the answer (the first letter of a word typed right after the start key) is the next reader's, as
    // any press made while no wait asks. Below 0 (a press of unknown moment): it ends when it stops
    // asking. A recording runs its time and consumes what it reaches meanwhile; told of its response,
    // it leaves what was pressed after the response and reaches the program only after its time to the
    // next reader.
    void answeredAt(double madeUs)
    {
        if (askingSince >= 0 && answerUs < 0)
            answerUs = madeUs;
    }
    // Whether a press made at madeUs (clockUs scale; a held key's: when it went down) is anybody's now, by
    // the one rule above: never when it was made before the last wait that asked for a response ended (that
    // wait had it, or it was made while the wait was up; the press that answered it and a key held from it
    // too), and while a wait asks for a response only when it was made after the wait began to ask. The
    // waits of one presentation ask from the same moment: the next one takes a press made while the one
    // before was up, which that one did not see yet. A press of unknown moment (below 0) counts.
    bool pressCounts(double madeUs) const
    {
        if (madeUs < 0)
            return true;
        if (askingSince >= 0 && askingSince == answeredSince)
            return madeSince(madeUs, askingSince);
        if (madeUs <= answeredUntil)
            return false;
        return madeSince(madeUs, askingSince);
    }
    // Whether a mouse press made at madeUs on a script's control counts: a press on a control is the
    // control's whenever it lands, one made while no wait asked and handled only after the control wait
    // began to ask as well; never one made before the last wait that asked for a response ended (nor the
    // press that answered it, made at that very moment).
    bool controlPressCounts(double madeUs) const { return madeUs < 0 || madeUs > answeredUntil; }
    // When the key press (or its shortcut override) or the left press was made, on the clockUs scale, by
    // the window system's stamp: a held key's repeats are the one press made when it went down. Below 0
    // where the platform cannot tell.
    virtual double pressMadeUs(const QEvent *press) const
    {
        (void)press;
        return -1;
    }

    // A modal alert. Title and text are shown as they stand (never read as formats). Returns the 0-based
    // index of the chosen button; no buttons means one "OK". Escape chooses a button named "Cancel".
    virtual int alert(const QString &title, const QString &text, const QStringList &buttons = {}) = 0;
    // An alert that asks whether to try again; giveUp is the index of the button that ends the waiting.
    // Where nobody is there to answer (the headless platform with no answer queued), that is the answer:
    // a run without a user never tries again for ever.
    virtual int retryAlert(const QString &title, const QString &text, const QStringList &buttons, int giveUp)
    {
        (void)giveUp;
        return alert(title, text, buttons);
    }

    // Plays a named system sound ("Frog", "Basso", ...) without waiting for it, at volumePercent of its
    // full loudness (held to 0 .. 100).
    virtual void playSound(const QString &name, double volumePercent = 100.0) = 0;

    // Current modifier keys, read without an event, as ModifierMask bits.
    virtual uint32_t modifierFlags() = 0;

    // The displays, first the main one, in global coordinates.
    virtual QList<QRect> displays() = 0;

    // One run-loop slice: handles what is due (and waits up to maxSeconds for more), then returns.
    virtual void runLoopSlice(double maxSeconds = 0.0) = 0;

    // Removes every pending input event; returns how many.
    virtual uint32_t flushEvents() = 0;

    // The next pending key or mouse click, consumed: the key's character code, 1 for a mouse click, 0 when
    // nothing is pending.
    virtual int nextKey() = 0;

    // When the key or click last handed out by nextKey was pressed, on the clockUs scale, where the window
    // system says so; below 0 when that moment is unknown.
    virtual double lastKeyUs() const { return -1; }

    // The moment of an input event of this platform's window system on the clockUs scale, from its stamp
    // and the moment it was seen (StampClock, which learns from every event it dates).
    double stampMomentUs(uint64_t stampMs, double seenUs) const { return stamps.momentUs(stampMs, seenUs); }

    // The repeating background timer; it fires only inside run-loop slices and modal loops.
    virtual void startRepeatingTimer(int intervalMs, std::function<void()> action) = 0;
    virtual void stopRepeatingTimer() = 0;

    // The print window: created on first append; scrollToEnd asks it to show its last line now.
    virtual void printAppend(const QString &text, bool scrollToEnd) = 0;
    virtual bool printWindowUp() const = 0;

    // One line for the system log.
    virtual void log(const QString &line) = 0;

    // A notice the system gives on its own (a save removed a stale copy of its file; a script's write waits
    // for another program's lock), where the user looks: the command-line tools write it on the standard
    // error stream, the workbench shows it in its print window.
    virtual void notice(const QString &text);

    // A modal file panel: the chosen path (absolute), or a null text when the user cancels.
    virtual QString filePanel(const FilePanel &panel) = 0;

    // A modal chooser: true when it ends with OK (chooser then holds the chosen values), false after
    // Cancel (nothing chosen).
    virtual bool chooser(Chooser &chooser) = 0;

    // A dialog or an alert runs its own modal loop now.
    virtual bool modalLoopOpen() { return false; }
    // Ends every open modal loop as though each dialog had been cancelled.
    virtual void endModalLoops() {}
    // A key press that reaches a script's window with nothing on the way taking it is queued for the script
    // as it is handed to the window; a view that takes it as its own (an automatic variable's key, a viewer
    // panel's marker key, a button's key equivalent) takes it back from the queue while it handles the
    // event, so the script never reads it. Any other event takes nothing back.
    // everyRepeat: the view takes each repeat of the key held down as well (an automatic variable steps
    // again with each); otherwise its repeats are nobody's (a button's key equivalent presses once).
    virtual void takeBackKey(const QEvent *keyPress, bool everyRepeat = false)
    {
        (void)keyPress;
        (void)everyRepeat;
    }
    // The control wait ended on a press that no control took: that press was the wait's, and the rest of
    // its gesture (a double click's second press) is nobody's.
    virtual void dropClicks() {}
    // The press in hand answered something that goes with it (a questionnaire page that moves on): the rest
    // of its gesture is nobody's, even where it lands on the same button again.
    virtual void pressAnswered() {}
    // Whether the press (a key press or a left mouse press about to reach receiver) is the rest of a
    // gesture whose start something other than the script took: a repeat of a key held down since a
    // control, a dialog or a key equivalent took it, a second press within the double-click interval and
    // distance of a press a control took. Such a press is nobody's response: the filters that act on
    // presses (key equivalents, the control wait's mouse) leave it alone.
    virtual bool restOfGesture(const QEvent *press, const QWidget *receiver) const
    {
        (void)press;
        (void)receiver;
        return false;
    }
    // Whether the left press (about to reach receiver, or just judged) is a press of the script's own, one
    // that MOUSB and the control wait count: no statement asks for it, no control, dialog or window of the
    // workbench's takes it, and it is not the rest of a gesture.
    virtual bool freePress(const QEvent *press, const QWidget *receiver) const
    {
        return !restOfGesture(press, receiver);
    }
    // Whether the key press (about to reach a widget) is nobody's by when it was made (pressCounts; a repeat
    // by when its key went down): no response to it, whatever key equivalent it names.
    bool nobodysKey(const QEvent *keyPress) const;
    // Whether a statement took the click pressed at the window system's time stamp (or a later one) from
    // the queue: a press the script has had is no press for a later query of the buttons.
    virtual bool clickTaken(uint64_t stamp) const
    {
        (void)stamp;
        return false;
    }

protected:
    // A wait that asked for a response ended: what waits in the queue was pressed before its end, and is
    // nobody's.
    virtual void forgetUnanswered() {}

private:
    Asking askingNow = Asking::Nothing;
    double askingSince = -1;
    bool answerEnds = false;   // the wait that asks now ends at the press that answers it
    double answerUs = -1;      // the press that answered the wait that asks now, when it was made
    double answeredUntil = -1; // when the last wait that asked for a response ended
    double answeredSince = -1; // and since when it asked
    StampClock stamps;
};

// Whether the pressed or focused widget is (a part of) a script control: a control keeps the keys and
// clicks it takes (a push button its click, a text field what is typed into it); what it leaves to its
// window is the script's. The screens register their test; until then no widget is a control.
using ControlTest = bool (*)(QWidget *widget);
void setControlTest(ControlTest test);
ControlTest controlTest();

// What makes a control the same button when it is made anew (a page drawn again on every pass of a
// loop): its kind, title, id and place in its window, as a text; empty for a widget that is no control.
// The same button asked again takes every tap, however quick. The screens register their identity; until
// then a widget is only ever itself.
using ControlIdentity = QString (*)(const QWidget *widget);
void setControlIdentity(ControlIdentity identity);
ControlIdentity controlIdentity();

// How the keys typed into a window meet a script that reads the keyboard, as dynamic properties of the
// window (true when set): a text window (a document, the print window) never has a key typed into it
// that the script takes; a window of the workbench's own tools (the calculator kept beside a run) keeps
// its keys and clicks, which never reach a script, as do the menus, popup lists and tool panels (the Find
// panel) without a mark. The script's own windows (screens, viewer panels) set neither: what their
// controls and views leave is the script's.
inline constexpr char TEXT_WINDOW_PROPERTY[] = "kolvTextWindow";
inline constexpr char OWN_INPUT_PROPERTY[] = "kolvOwnInput";

// A sound volume in percent held to 0 .. 100 (not a number: 0).
double clampVolume(double percent);

// The character code a script receives for a key press (Qt's key number and the text it typed): the
// arrows and the other function keys as the platform's function-key characters (up, down, left, right
// 0xF700 .. 0xF703, F1 0xF704 on, then Insert, Delete, Home, End, the page keys and the rest of the
// set), a letter key with Ctrl as its letter (capital with Shift), any other key as the first character
// of its text, and 0 for a key without either (a modifier pressed alone): no key press for a script.
int keyCharacter(int key, const QString &text, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The moment of an input event on the clockUs scale, from the window system's millisecond stamp and the
// moment the event was seen, by the installed platform's stamp clock (Platform::stampMomentUs).
double pressMomentUs(uint64_t stampMs, double seenUs);

// The installed platform. There is always one: the headless platform until another is installed.
Platform &current();
// Installs p (not owned; nullptr goes back to the default headless platform).
void install(Platform *p);

// Sets what the statement waits for while it waits (and since when it asks for a response; below 0: it
// polls; whether the first press it takes ends it), and puts back what was asked before.
class AskingFor {
public:
    explicit AskingFor(Asking what, double sinceUs = -1, bool endsAtAnswer = false)
        : platform(current()), before(platform.asking()), beforeSince(platform.askingSinceUs()),
          beforeEnds(platform.endsAtAnswer())
    {
        platform.setAsking(what, sinceUs, endsAtAnswer);
    }
    ~AskingFor() { platform.setAsking(before, beforeSince, beforeEnds); }
    AskingFor(const AskingFor &) = delete;
    AskingFor &operator=(const AskingFor &) = delete;

private:
    Platform &platform;
    Asking before;
    double beforeSince;
    bool beforeEnds;
};

// The time base seam: microseconds from an arbitrary start. The default is CLOCK_MONOTONIC; a test
// installs a fake clock through setClock (nullptr restores the real one).
using ClockFn = double (*)(void *context);
void setClock(ClockFn fn, void *context);
double clockUs();

// Time spent inside modal alerts so far, in microseconds of the time base: a measurement subtracts what
// an alert spent waiting for the user (the compile report's time is the compiler's own). Every alert
// implementation counts its lifetime with an AlertTimer.
double alertTimeUs();
class AlertTimer {
public:
    AlertTimer();
    ~AlertTimer();
    AlertTimer(const AlertTimer &) = delete;
    AlertTimer &operator=(const AlertTimer &) = delete;

private:
    double start;
};

// The sleep seam for waits that give time away (nothing in a busy wait uses it).
using SleepFn = void (*)(double seconds, void *context);
void setSleep(SleepFn fn, void *context);
void sleepSeconds(double seconds);

} // namespace platform
