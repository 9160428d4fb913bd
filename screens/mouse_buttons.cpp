// The memory of mouse presses behind MOUSB and the control wait. The button state that Qt keeps follows
// the events: a click whose press and release are handled in the same pass of the event loop never shows
// as a held button to a statement that looks after the pass. An application-wide filter therefore notes
// the presses of the left and the right button, and a query takes the note with the state held. A left
// press is noted only where it is the script's own: one that a statement, a control, a dialog, a window
// of the workbench's or the rest of a gesture took is no press for a later query. A query takes only a
// press that is anybody's by when it was made (the platform's one rule): the control wait only one made
// after it began to ask, a later query none made while a wait that asked for a response was up, which
// that wait did not take (a click beside the controls while the wait takes none). While a task reads the
// mouse for a choice, a left press on a screen is the task's alone, before any statement's wait sees it,
// and it chooses only when it was made after the task showed what to choose from (madeSince): the second
// press of a double click that chose the last trial, made before this trial's pictures were shown, chooses
// nothing, whether the program handles it before they are drawn (the button still held at the task's
// look) or only after.
#include "screens/mouse_buttons.h"

#include "screens/ScreenWindow.h"

#include "platform/Platform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace mouse_buttons {

namespace {

bool (*control_test)(QWidget *) = nullptr;

class PressWatch : public QObject {
public:
    // Pressed since the last query of the button (the left one where the press was the script's own).
    bool left = false, right = false;
    // The window system's time stamp of the last left press noted: a statement that has taken its click
    // from the queue since has had it.
    quint64 leftStamp = 0;
    // When the last left press noted was made, on the clockUs scale.
    double leftMadeUs = -1;
    // The left press that holds the button now was taken (by a control, a statement, ...), and when it
    // was made.
    bool heldTaken = false;
    double heldMadeUs = -1;
    // A task reads the mouse (how many readers) since the moment it showed what to choose from, and a
    // left press made since then came for it since its last query.
    int readers = 0;
    double readerSinceUs = -1;
    bool readerLeft = false;

    void forget()
    {
        left = right = readerLeft = false;
    }

    // Whether a left press noted is still unclaimed; the query forgets it.
    bool takeLeft()
    {
        if (readers > 0) {
            const bool pressed = readerLeft;
            readerLeft = left = false;
            return pressed;
        }
        const platform::Platform &p = platform::current();
        const bool pressed = left && !p.clickTaken(leftStamp) && p.pressCounts(leftMadeUs);
        left = false;
        return pressed;
    }

    // Whether the button is held by a press of the script's own that counts now.
    bool heldFree() const { return !heldTaken && platform::current().pressCounts(heldMadeUs); }

    // Whether the press that holds the button down may choose for the task that reads the mouse.
    bool heldForReader() const { return readers == 0 || platform::madeSince(heldMadeUs, readerSinceUs); }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        const QEvent::Type type = e->type();
        const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
        if (!press && type != QEvent::MouseButtonRelease)
            return false;
        if (!watched->isWidgetType())
            return false;
        const auto *m = static_cast<QMouseEvent *>(e);
        if (type == QEvent::MouseButtonRelease) {
            if (!(m->buttons() & Qt::LeftButton))
                heldTaken = false;
            return false;
        }
        if (m->button() != Qt::LeftButton && m->button() != Qt::RightButton)
            return false;
        // A press that a widget ignores goes on to its parents as a copy: the widget first pressed
        // decides whose it is.
        const Signature sig{m->timestamp(), m->button(), m->globalPosition()};
        if (sig == last)
            return false;
        last = sig;
        auto *w = static_cast<QWidget *>(watched);
        // What a modal dialog or alert receives is its own (the OK of a MESSAGE): the script, held
        // until the dialog ends, never takes it for a press of its own.
        if (const QWidget *modal = QApplication::activeModalWidget(); modal && w->window() == modal)
            return false;
        if (m->button() == Qt::RightButton) {
            right = true;
            return false;
        }
        // The task that reads the mouse has the press on its screen, a click whose press and release
        // come together as well: no recording wait of the task's takes it as a response.
        if (readers > 0 && qobject_cast<ScreenWindow *>(w->window())) {
            heldTaken = false;
            heldMadeUs = platform::pressMomentUs(m->timestamp(), platform::clockUs());
            if (platform::madeSince(heldMadeUs, readerSinceUs))
                readerLeft = true;
            return true;
        }
        // A press on a control is the control's, one that a statement asks for the statement's, one in a
        // window of the workbench's that window's, and the second press of a double click whose first
        // something took is that gesture's, wherever it lands.
        heldTaken = (control_test && control_test(w)) || !platform::current().freePress(e, w);
        heldMadeUs = platform::pressMomentUs(m->timestamp(), platform::clockUs());
        if (!heldTaken) {
            left = true;
            leftStamp = m->timestamp();
            leftMadeUs = heldMadeUs;
        }
        return false;
    }

private:
    struct Signature {
        quint64 timestamp = 0;
        Qt::MouseButton button = Qt::NoButton;
        QPointF position;
        bool operator==(const Signature &) const = default;
    };
    Signature last;
};

PressWatch *watch()
{
    static QPointer<PressWatch> w;
    if (!w && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        w = new PressWatch;
        w->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(w);
    }
    return w;
}

Qt::MouseButtons held()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::mouseButtons()
                                                                          : Qt::MouseButtons();
}

} // namespace

void start()
{
    if (PressWatch *w = watch())
        w->forget();
}

int query()
{
    PressWatch *w = watch();
    const Qt::MouseButtons b = held();
    bool left = (b & Qt::LeftButton) && (!w || w->heldForReader());
    if (w)
        left = w->takeLeft() || left;
    if (left)
        return 1;
    bool right = b & Qt::RightButton;
    if (w) {
        right = right || w->right;
        w->right = false;
    }
    return right ? 2 : 0;
}

bool leftFree()
{
    PressWatch *w = watch();
    const bool heldFree = (held() & Qt::LeftButton) && (!w || w->heldFree());
    if (!w)
        return heldFree;
    return w->takeLeft() || heldFree;
}

TaskReadsMouse::TaskReadsMouse(double shownUs)
{
    if (PressWatch *w = watch()) {
        // A press made before the task began to read is no choice.
        if (w->readers++ == 0) {
            w->readerLeft = false;
            w->readerSinceUs = shownUs;
        }
    }
}

TaskReadsMouse::~TaskReadsMouse()
{
    if (PressWatch *w = watch())
        w->readers = std::max(0, w->readers - 1);
}

void set_control_test(bool (*takes)(QWidget *))
{
    control_test = takes;
}

} // namespace mouse_buttons
