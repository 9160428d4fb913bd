// The memory of mouse presses behind MOUSB and the control wait. The button state that Qt keeps follows
// the events: a click whose press and release are handled in the same pass of the event loop never shows
// as a held button to a statement that looks after the pass. An application-wide filter therefore notes
// every press of the left and the right button, and a query takes the note with the state held.
#include "screens/mouse_buttons.h"

#include "platform/Platform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace mouse_buttons {

namespace {

bool (*control_test)(QWidget *) = nullptr;

class PressWatch : public QObject {
public:
    // Pressed since the last query of the button; leftFree: a left press that no control took.
    bool left = false, leftFree = false, right = false;
    // The left press that holds the button now began on a control.
    bool heldOnControl = false;

    void forget()
    {
        left = leftFree = right = false;
    }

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
                heldOnControl = false;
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
        left = true;
        // The second press of a double click on a control (or a dialog's button) is that control's
        // gesture as well, wherever it lands once the first has ended the wait or closed the dialog.
        heldOnControl = (control_test && control_test(w)) || platform::current().restOfGesture(e, w);
        if (!heldOnControl)
            leftFree = true;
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
    bool left = b & Qt::LeftButton;
    if (w) {
        left = left || w->left;
        w->left = w->leftFree = false;
    }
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
    const bool heldFree = (held() & Qt::LeftButton) && !(w && w->heldOnControl);
    if (!w)
        return heldFree;
    const bool free = heldFree || w->leftFree;
    w->left = w->leftFree = false;
    return free;
}

void set_control_test(bool (*takes)(QWidget *))
{
    control_test = takes;
}

} // namespace mouse_buttons
