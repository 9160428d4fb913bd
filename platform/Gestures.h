// The rest of a gesture belongs to whatever took its start. A key held down repeats its press many times
// after its first half second or so, and a double click presses twice within a moment: when a control, a
// dialog, a key equivalent, a statement's wait or a window of the workbench's own took the first press,
// the rest is part of that one answer, never a response of its own for the script, nor an answer to the
// next dialog, page or control wait, which nobody saw yet. Where the start's taker still waits for more
// (a button of the workbench's own windows, a script's button, which the next control wait reports, an
// automatic variable's key) the rest goes on to it as on any desktop. A control made anew where it stood
// (the same kind, title, id and place: a page drawn again on every pass) is the same button asked again.
// A gesture of the mouse lasts one double-click interval from its first press (a double or a triple
// click), never a whole burst of taps. A key pressed again after its release, a press after the
// double-click interval or beyond its distance, and a press after a key was pressed in between are
// gestures of their own.
//
// A key held down is one gesture too, from the press that went down to its release: its repeats share
// the moment it went down (they are that one press, judged by when it was made), and they never start a
// gesture of their own, whatever they reach (a field that took the focus since the key went down).
#pragma once

#include <QEvent>
#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace platform {

class Gestures {
public:
    // What becomes of a press.
    enum class Verdict {
        Fresh,   // a gesture of its own: whoever receives it decides whose it is
        Deliver, // the rest of a taken gesture reaching the widget that took its start: that widget's alone
        Swallow, // the rest of a taken gesture anywhere else: nobody's
    };

    // For a key press (or the shortcut override that comes before it) and a left mouse press (or double
    // click) about to reach receiver; Fresh for every other event. ownWindow: the receiver is one of the
    // workbench's own windows (a menu, a tool window, a dialog), where the repeats of a key that answers
    // nothing once (an arrow, Escape) go on as they came.
    Verdict verdict(const QEvent *event, const QWidget *receiver, bool ownWindow = false) const;

    // The start of a gesture: receiver took it (taken), or it went to the script. A key's repeats and a
    // double click's second press follow the start's verdict until the next start of their own; a repeat
    // of a key whose press was seen starts nothing. A press taken with no receiver (a statement's
    // response) leaves the rest of its gesture to nobody.
    void start(const QEvent *event, QWidget *receiver, bool taken);
    // The start of a key's gesture was taken after the script had it (a key equivalent, an automatic
    // variable's or a viewer panel's key): each of its repeats would do the same again, so none counts,
    // unless everyRepeat: the view that took the start takes each repeat as well (an automatic variable).
    void takenBack(const QEvent *keyPress, bool everyRepeat = false);
    // The last left press, which went to the script, was taken after all (it ended the control wait):
    // the rest of its gesture is nobody's.
    void takePress();
    // What took the last left press answered something that went with it (a page that moved on): the rest
    // of its gesture is nobody's, wherever it lands.
    void answered();
    // Notes the release of a key: the display repeats a held key as a release and a press.
    void noteRelease(const QEvent *keyRelease);

    // A key's hold: when it went down (the press that was no repeat), on the clockUs scale.
    struct Hold {
        double downUs = -1;
    };
    // Notes a key press (or the first sight of it) at momentUs and returns its hold: a repeat keeps the
    // hold it belongs to.
    Hold notePress(const QEvent *keyPress, double momentUs);
    Hold hold(int key) const { return holds.value(key); }
    // Whether the key press is a repeat of a key held down.
    bool repeats(const QEvent *keyPress) const { return keyRepeats(keyPress); }

private:
    struct HeldKey {
        bool taken = false;   // not the script's
        bool once = false;    // its taker answers once: every repeat is nobody's
        QPointer<QWidget> receiver;
    };
    QHash<int, HeldKey> keys;       // by Qt key number
    QHash<int, quint64> released;   // when each key was last let go, on the display's clock
    QHash<int, Hold> holds;         // by Qt key number
    struct TakenPress {
        bool valid = false;
        quint64 stamp = 0; // its first press: the gesture lasts one double-click interval from it
        QPointF position;
        QPointer<QWidget> receiver;
        // What the receiver was, should it be made anew where it stood: its window and its identity.
        QPointer<QWidget> window;
        QString identity;
        bool answered = false; // what took it is gone: the rest is nobody's
    };
    // Whether receiver is the widget that took the press, or that control made anew where it stood.
    static bool sameTaker(const TakenPress &taken, const QWidget *receiver);
    TakenPress press;       // the last left press that something other than the script took
    TakenPress scriptPress; // the last left press that went to the script
    bool keyRepeats(const QEvent *event) const;
};

} // namespace platform
