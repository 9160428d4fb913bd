#include "platform/Gestures.h"
#include "platform/Platform.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>

#include <cmath>

namespace platform {

namespace {

bool isKeyPress(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::ShortcutOverride;
}

bool isLeftPress(const QEvent *event)
{
    const QEvent::Type type = event->type();
    return (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
           static_cast<const QMouseEvent *>(event)->button() == Qt::LeftButton;
}

// Return and Enter answer (a dialog, a field, a page): whatever took one takes no repeat of it.
bool answers(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The widget that took the start of a key's gesture takes its repeats where they mean more of the same
// there (a held Backspace in a field, a held arrow in a list or a menu), never on a button, which a repeat
// would only press again.
Gestures::Verdict restFor(const QWidget *taker, const QWidget *receiver, bool once)
{
    if (once || !taker || taker != receiver || qobject_cast<const QAbstractButton *>(receiver))
        return Gestures::Verdict::Swallow;
    return Gestures::Verdict::Deliver;
}

} // namespace

bool Gestures::keyRepeats(const QEvent *event) const
{
    // Most repeats come marked as such; a pair that reaches the program in two reads of the display comes
    // unmarked, its press with its release's very time stamp (no hand releases and presses a key within
    // the same millisecond).
    const auto *k = static_cast<const QKeyEvent *>(event);
    if (k->isAutoRepeat())
        return true;
    const auto at = released.constFind(k->key());
    return at != released.cend() && *at == k->timestamp();
}

Gestures::Verdict Gestures::verdict(const QEvent *event, const QWidget *receiver, bool ownWindow) const
{
    if (isKeyPress(event->type())) {
        const auto held = keys.constFind(static_cast<const QKeyEvent *>(event)->key());
        if (held == keys.cend() || !held->taken || !keyRepeats(event))
            return Verdict::Fresh;
        if (ownWindow && !held->once)
            return Verdict::Deliver;
        return restFor(held->receiver, receiver, held->once);
    }
    if (!isLeftPress(event) || !press.valid)
        return Verdict::Fresh;
    const auto *m = static_cast<const QMouseEvent *>(event);
    const QStyleHints *hints = QGuiApplication::styleHints();
    const quint64 interval = quint64(std::max(0, hints ? hints->mouseDoubleClickInterval() : 400));
    const qreal distance = hints ? hints->mouseDoubleClickDistance() : 5;
    const QPointF moved = m->globalPosition() - press.position;
    if (m->timestamp() < press.stamp || m->timestamp() - press.stamp > interval ||
        std::hypot(moved.x(), moved.y()) > distance)
        return Verdict::Fresh;
    // The second press of a double click where the first went: a field selects a word with it, a cell
    // opens; a button presses again, a tap of its own (every button of the workbench's own windows, a
    // script's button whether or not the control wait asks at that moment, the same button made anew where
    // it stood: the next control wait reports it). Where what took the first is gone (an OK removed,
    // another control made where it stood, a page that moved on, an alert that closed) it is nobody's.
    if (press.answered || !sameTaker(press, receiver))
        return Verdict::Swallow;
    return Verdict::Deliver;
}

bool Gestures::sameTaker(const TakenPress &taken, const QWidget *receiver)
{
    if (!receiver)
        return false;
    if (taken.receiver == receiver)
        return true;
    if (taken.identity.isEmpty() || !taken.window || receiver->window() != taken.window)
        return false;
    const ControlIdentity identity = controlIdentity();
    return identity && identity(receiver) == taken.identity;
}

void Gestures::start(const QEvent *event, QWidget *receiver, bool taken)
{
    if (isKeyPress(event->type())) {
        const auto *k = static_cast<const QKeyEvent *>(event);
        if (keyRepeats(event) && keys.contains(k->key()))
            return;
        keys.insert(k->key(), HeldKey{taken, answers(k->key()), receiver});
        // A key pressed between two presses of the mouse makes the second one a gesture of its own.
        press = scriptPress = TakenPress{};
        return;
    }
    if (!isLeftPress(event))
        return;
    const auto *m = static_cast<const QMouseEvent *>(event);
    TakenPress now{true, m->timestamp(), m->globalPosition(), receiver, nullptr, QString(), !receiver};
    if (receiver && taken) {
        const ControlIdentity identity = controlIdentity();
        now.window = receiver->window();
        now.identity = identity ? identity(receiver) : QString();
    }
    press = taken ? now : TakenPress{};
    scriptPress = taken ? TakenPress{} : now;
}

void Gestures::takenBack(const QEvent *keyPress, bool everyRepeat)
{
    if (!keyPress || !isKeyPress(keyPress->type()))
        return;
    const auto *k = static_cast<const QKeyEvent *>(keyPress);
    const auto held = keys.constFind(k->key());
    QWidget *taker = everyRepeat && held != keys.cend() ? held->receiver.data() : nullptr;
    keys.insert(k->key(), HeldKey{true, !everyRepeat, taker});
    press = TakenPress{};
}

void Gestures::takePress()
{
    if (!scriptPress.valid)
        return;
    press = scriptPress;
    press.answered = true;
    scriptPress = TakenPress{};
}

void Gestures::answered()
{
    press.answered = true;
}

void Gestures::noteRelease(const QEvent *keyRelease)
{
    if (keyRelease->type() == QEvent::KeyRelease) {
        const auto *k = static_cast<const QKeyEvent *>(keyRelease);
        released.insert(k->key(), k->timestamp());
    }
}

Gestures::Hold Gestures::notePress(const QEvent *keyPress, double momentUs)
{
    const int key = static_cast<const QKeyEvent *>(keyPress)->key();
    const auto held = holds.find(key);
    if (held != holds.end() && keyRepeats(keyPress))
        return *held;
    return *holds.insert(key, Hold{momentUs});
}

} // namespace platform
