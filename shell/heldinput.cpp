// Holds and replays the keys and close requests that came while the editor was busy (heldinput.h).
#include "shell/heldinput.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>
#include <QWidget>

namespace {

// A copy of the key or input-method event made as the program makes one, not as the window system
// delivered it: the application then offers a key press to the shortcuts first, as it does for a key from
// the keyboard. (A close request needs no copy.)
std::unique_ptr<QEvent> replayable(const QEvent &event)
{
    if (event.type() == QEvent::InputMethod) {
        const auto &im = static_cast<const QInputMethodEvent &>(event);
        auto copy = std::make_unique<QInputMethodEvent>(im.preeditString(), im.attributes());
        copy->setCommitString(im.commitString(), im.replacementStart(), im.replacementLength());
        return copy;
    }
    if (event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease) {
        const auto &k = static_cast<const QKeyEvent &>(event);
        return std::make_unique<QKeyEvent>(k.type(), k.key(), k.modifiers(), k.nativeScanCode(), k.nativeVirtualKey(),
                                           k.nativeModifiers(), k.text(), k.isAutoRepeat(), k.count(), k.device());
    }
    return std::make_unique<QEvent>(event.type());
}

// Acts on a key press that is the shortcut of a menu item of the receiver's window: true when one took it.
// Asked here rather than left to the application, which offers a key to the shortcuts of the active window
// only: the window that the keys were typed into may not have the keyboard back yet from the alert that
// came before them.
bool triggeredAsShortcut(QObject *receiver, const QKeyEvent &key)
{
    if (!receiver->isWidgetType())
        return false;
    const QKeySequence pressed(key.keyCombination());
    for (QAction *action : static_cast<QWidget *>(receiver)->window()->findChildren<QAction *>()) {
        if (action->isEnabled() && action->shortcuts().contains(pressed)) {
            action->trigger();
            return true;
        }
    }
    return false;
}

} // namespace

void HeldInput::takeWaitingInput()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    app->installEventFilter(this);
    QCoreApplication::processEvents();
    app->removeEventFilter(this);
}

bool HeldInput::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Taken as the widget's own key: no menu shortcut acts now, and the key comes to the window as a
        // key press, which is held. Its shortcut acts when the key is replayed.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
        // Held where the window hands the key on: at the widget that has the keyboard.
        if (!watched->isWidgetType())
            return false;
        break;
    case QEvent::Close:
        // The window manager's close of a window (its close button).
        if (!watched->isWidgetType() || !static_cast<QWidget *>(watched)->isWindow() || !event->spontaneous())
            return false;
        break;
    default:
        return false;
    }
    events.push_back({watched, replayable(*event)});
    // A key taken is accepted, so that it is not offered to the widget's parents (and held again there);
    // a close refused, so that the window stays until it is replayed.
    event->setAccepted(event->type() != QEvent::Close);
    return true;
}

void HeldInput::replayLater(std::unique_ptr<HeldInput> held, KeyFilter keep)
{
    if (!held || held->empty())
        return;
    std::shared_ptr<HeldInput> input(std::move(held));
    QTimer::singleShot(0, QCoreApplication::instance(), [input, keep = std::move(keep)] {
        for (Held &h : input->events) {
            QObject *receiver = h.receiver.data();
            if (!receiver)
                continue;
            if (h.event->type() == QEvent::Close) {
                // Closed as by File > Close: the window asks what it asks then.
                static_cast<QWidget *>(receiver)->close();
                continue;
            }
            if (h.event->type() == QEvent::KeyPress) {
                const auto &key = *static_cast<const QKeyEvent *>(h.event.get());
                if ((keep && !keep(receiver, key)) || triggeredAsShortcut(receiver, key))
                    continue;
            }
            QCoreApplication::sendEvent(receiver, h.event.get());
        }
    });
}
