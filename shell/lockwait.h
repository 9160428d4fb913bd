// How a write of the workbench waits while another program's lock of its file keeps it waiting: the
// editor's saves, a running script's writes, a questionnaire's answers and results, and every other file
// the workbench writes in place on its main thread. They all wait here, as the desktop's programs wait:
// for a moment nothing shows and no event is handled (a short wait passes unseen; no key, click or close
// acts inside the write, and what came meanwhile is handled once the write has returned, or refused by the
// dialog when that comes); then one modal dialog says which file the write waits for and offers
// Cancel (Escape, or the window's close button). While it is on the screen the windows go on drawing and
// the timers fire, but Qt gives no key, click or close to any other window of the workbench: nothing typed
// or clicked meanwhile reaches a document, a question or a script, and nothing is kept to be given back
// afterwards. Cancel ends the wait as a refusal: the write changes nothing and fails with the words of a
// wait that was stopped, and its writer tells that as it tells any refused write (the editor's alert that
// the document could not be saved, the document still changed; the script statement's own failure; the
// questionnaire's alert).
#pragma once

#include "engine/whole_file.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <memory>
#include <vector>

class QDialog;

class LockWaitDialog {
public:
    // The dialog's window title.
    static const QString TITLE;

    // Installed as the lock wait of the calling thread (the main thread: the one with the windows) for the
    // life of this object; a running script wraps it in its own (the background pass and the stop chord
    // go on). The lock wait it replaced comes back when it goes.
    LockWaitDialog();
    ~LockWaitDialog();
    LockWaitDialog(const LockWaitDialog &) = delete;
    LockWaitDialog &operator=(const LockWaitDialog &) = delete;

    // One pause of a wait for the file at path, as set_lock_wait describes it: false once the user has
    // cancelled that wait.
    bool pause(const QString &path, qint64 waitedMs, long pauseMs);

private:
    // One write that waits. Writes nest only through what a wait lets happen (a timer's write while the
    // dialog is up), each inside the one before: the innermost is the one the dialog names, and the one
    // Cancel ends.
    struct Wait {
        QString path;
        bool cancelled = false;
    };
    // Shows the dialog naming the innermost wait, or takes it off the screen when none is left.
    void showInnermost();

    LockWait before;
    std::vector<Wait> waits;
    size_t depth = 0; // how many pauses are under way, one inside the other
    std::unique_ptr<QDialog> dialog;
    // The window the user worked in when the dialog came, which has the keyboard again once it goes.
    QPointer<QWidget> workedIn;
};
