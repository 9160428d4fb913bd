// Bringing a window of a run in front of the user: the print window, a questionnaire's handheld window,
// a script's screen. show() keeps a window that the user minimised minimised (nothing would be on the
// screen, and the keys the run waits for would go nowhere), so the minimised state is taken off first.
// Shared by the workbench, the questionnaire window and the screens (tclrun's widget half among them).
#pragma once

#include <QWidget>

namespace platform {

// Shows the window normal (not minimised; maximised or full screen stay so) and, with takeKeyboard,
// raises it and gives it the keyboard.
inline void showInFront(QWidget *window, bool takeKeyboard = true)
{
    if (!window)
        return;
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    if (!takeKeyboard)
        return;
    window->raise();
    window->activateWindow();
}

} // namespace platform
