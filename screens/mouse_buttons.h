// The mouse buttons as scripts read them (MOUSB, the control wait, the picture-choice task): a button
// counts as down while it is held and, once, when it was pressed since the last query of it, however
// short the press. A quick click (its press and its release handled in one pass of the event loop, before
// any statement looks) is so never lost between two queries.
#pragma once

class QWidget;

namespace mouse_buttons {

// Starts watching the presses (once an application with windows exists) and forgets the presses seen
// so far, as a query of both buttons would: at the start of every run.
void start();

// MOUSB: 1 when the left button is held or was pressed since the last query of it (a press of the
// script's own: not one that a statement, a control, a window of the workbench's or the rest of a gesture
// took); otherwise 2 when the right one is (or was); otherwise 0. The presses of the buttons it reads
// count no more.
int query();

// The control wait: the left button held, or pressed since the last query of it, where the press is the
// script's own as for MOUSB (a control reports for itself). The left button's presses count no more afterwards, for
// MOUSB too: there is one memory of presses, as in the hardware's state.
bool leftFree();

// While a task of the screens reads the mouse for a choice (the picture-choice task), every left press on
// a screen is the task's: its next query sees it however short it was, and no wait of the task's, nor any
// statement, takes it as a response. A press chooses only when it was made after shownUs (clockUs scale),
// the moment the task showed what to choose from; so does the press that holds the button at a query.
class TaskReadsMouse {
public:
    explicit TaskReadsMouse(double shownUs);
    ~TaskReadsMouse();
    TaskReadsMouse(const TaskReadsMouse &) = delete;
    TaskReadsMouse &operator=(const TaskReadsMouse &) = delete;
};

// Whether the widget pressed is a control that takes the press (the controls register their test; until
// then no press is a control's).
void set_control_test(bool (*takes)(QWidget *pressed));

} // namespace mouse_buttons
