// Telling Return (or Enter) held down from a press of its own: a held key answers one page or one dialog,
// never the ones after it, which nobody saw. Shared by the workbench's input filter (modal dialogs and
// alerts) and the questionnaire window (its OK key).
#pragma once

#include <QEvent>
#include <QKeyEvent>

#include <optional>

namespace platform {

class HeldReturn {
public:
    // Takes in a key event (press, release or shortcut override; any other event is passed over). For a
    // press of Return or Enter: whether it repeats the key held down. The display repeats a held key as a
    // release and a press; most repeats come marked as such, a pair that reaches the program in two reads
    // of the display comes unmarked, its press with its release's very time stamp (no hand releases and
    // presses a key within the same millisecond). Nothing for every other event.
    std::optional<bool> see(const QEvent *event)
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return std::nullopt;
        const auto *k = static_cast<const QKeyEvent *>(event);
        if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter)
            return std::nullopt;
        if (type == QEvent::KeyRelease) {
            released = k->timestamp();
            return std::nullopt;
        }
        return k->isAutoRepeat() || (released && *released == k->timestamp());
    }

private:
    std::optional<quint64> released; // when the key was last let go, on the display's clock
};

} // namespace platform
