// How every dialog of the workbench runs: application-modal inside the operation that opened it, ended by
// its buttons with one code, placed where its opener says and kept on a screen. Tests queue responders
// that act on the dialog as a user would, so no test waits for a person.
#pragma once

#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace modal {

// The code with which every closing button ends a modal run; OK and Cancel are told apart by the
// dialog's own result field.
constexpr int END_CODE = 12345;

// Runs the dialog modally and returns when it has ended. With a responder queued, the dialog is shown,
// the first responder is taken from the queue and handed the dialog; a dialog it leaves open is ended
// as though cancelled (and counted in unansweredDialogs), so a test never blocks.
void run(QDialog &dialog);

// Shows the dialog without a modal loop and returns at once: a tool window that stands beside a run and
// never holds it up. With a responder queued it is handed the dialog as in run, and a dialog it leaves
// open is closed (and counted in unansweredDialogs).
void showModeless(QDialog &dialog);

using Responder = std::function<void(QDialog &)>;
void respond(Responder r);
// Responders still queued, and dialogs that a responder left open.
int pendingResponders();
int unansweredDialogs();
void clearResponders();

// Ends the dialog's modal run with END_CODE and takes it off the screen.
void end(QDialog &dialog);

// Placement in screen coordinates (y down), kept on a display: the top-left corner, or the bottom-left
// corner at (x, y).
void placeTopLeft(QWidget &w, int x, int y);
void placeBottomLeft(QWidget &w, int x, int y);
// Centred on the main display.
void placeCentred(QWidget &w);

// The leading number of a field's text as the fields read numbers: blanks skipped, a decimal comma
// taken as a point, 0 when the text does not begin with a number.
double numericValue(const QString &text);
// The leading integer of a field's text (a fraction is cut off toward zero; 0 without a number).
int intValue(const QString &text);

} // namespace modal
