// Script controls: the control list of the run, the one factory that makes every kind of control, the
// options that change a control afterwards, and the redraw and teardown of all of them.
//
// A control is a Qt widget, a child of its screen's window, placed in the screen's coordinates (y down from
// the top of the drawing area). Every control of every screen view of a run stands in one list, in creation
// order; scripts and panels address a control by its 1-based place in that list (its reference). The kind
// tag of an entry says how the entry is shown, hidden and removed.
//
// The online graph panels and the recorded-file viewer build their controls with the same factory, with a
// panel code in `channel`: their actions then go to the panel handlers they install here instead of to
// script variables.
#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class PlainGraph;
class KL_NSButton;
class KL_NSPopUpButton;
class KL_NSView;
class QMouseEvent;
class QPainter;

// The kind tag of a control list entry.
enum class ControlTag : int16_t {
    Button, // "OBJ_Button": push buttons, check boxes, radio buttons, spin arrows, colour wells
    TField, // "OBJ_TField": text fields
    NSView, // "OBJ_NSView": labels, value views, segmented controls, sliders, pop-up frames, tables
    Cursor, // "OBJ_cursor": viewer panels
    Popup,  // "OBJ_popup": a pop-up with its label (recognised by teardown; no creation makes one)
};

struct ControlEntry {
    QPointer<QWidget> widget; // none when the control could not be made (no widgets) or is gone
    ControlTag tag = ControlTag::Button;
};

// The control list of the run (`buttons` with `buttonstype`): shared by every screen view.
QList<ControlEntry> &control_list();

// Id of the last control that reported; 0 when none since the script last cleared it. 999: a mouse event in
// a viewer panel; 997: Tab in a panel view; 9999: a pop-up without id.
extern uint16_t glob_result;

// A control reports its id (a button pressed, a field's editing ended). The control wait that asks and has
// no report yet in this pass of its loop takes it in glob_result; any other report (one that comes while
// no control wait asks: during a delay, while the script draws the page anew; the second of one pass: a
// field's end of editing, then the press on a button that ended it) is kept for the next control waits,
// one for each, in the order they came.
void report_control(QWidget &control, uint16_t id);
// The control wait begins: the first report kept for it whose control is still on its page (or made anew
// where it stood, a page drawn again on every pass), or 0 when none. Reports of controls that are gone
// are dropped.
uint16_t take_kept_report();
// The control wait begins: a pop-up whose list was open when the script removed it opens that list again
// where it is made anew (same kind, id and place), so the choice the participant goes on to make is
// reported (to this wait, or kept for the next).
void reopen_kept_list();
// A run begins or ends: no report is kept.
void forget_kept_reports();

// Creates a control on the view (the kind from the type bits) and appends it to the control list. The
// result is always false, as the script statement expects.
bool DefineControl(PlainGraph &view, const QString &str, int16_t xp, int16_t yp, int16_t xs, int16_t ys,
                   uint16_t fsize, uint16_t fgcol, uint16_t bgcol, int16_t bnum, int16_t value, int16_t type,
                   uint16_t keyc, int16_t pustart, int16_t puanz, int16_t numanz, double numstart, double numinc,
                   int16_t channel);

// COPT: option sel of control ref (1-based). A reference outside the list, or an option that does not suit
// the control, changes nothing.
void SetContolOptions(PlainGraph &view, int16_t ref, int16_t sel, const QString &title, double xp, double yp);
// DRAW CONTROLS: every control but text fields is drawn again.
void DrawControls(PlainGraph &view);
// KILL CONTROLS (and the end of every run): every control leaves its screen, the list empties and the
// viewer panels are reset.
void KillControls(PlainGraph *view);

// A control's frame in its screen's coordinates (x, y from the top left of the drawing area), and the
// frame it is given in them.
QRect control_frame(const PlainGraph &view, const QWidget &w);
void set_control_frame(const PlainGraph &view, QWidget &w, const QRect &scriptFrame);

// The panel handlers of the online graphs and the recorded-file viewer: installed by them, none until then
// (a panel control then does nothing).
struct ControlPanelHandlers {
    void (*HandleOnlineUI_BU)(KL_NSButton &b) = nullptr;   // a button with panel code bit 0x8000
    void (*HandleChannelUI_BU)(KL_NSButton &b) = nullptr;  // a button of a viewer panel
    void (*HandleOnlineUI_PU)(KL_NSPopUpButton &p) = nullptr;
    void (*HandleChannelUI_PU)(KL_NSPopUpButton &p) = nullptr;
    // A viewer panel was made: its cursor view is made inside it (stored in kl_chncurs).
    void (*makeCursor)(KL_NSView &panel) = nullptr;
    // A viewer panel draws itself; a mouse press, drag or right press in it.
    void (*drawPanel)(KL_NSView &panel, QPainter &p) = nullptr;
    void (*panelMouse)(KL_NSView &panel, QMouseEvent *event) = nullptr;
    // A mouse button released over a viewer panel (ends drags; the right button opens the note editor),
    // and a key typed while a panel has the keyboard: true when the panel took it.
    void (*panelRelease)(KL_NSView &panel, QMouseEvent *event) = nullptr;
    bool (*panelKey)(KL_NSView &panel, int character) = nullptr;
    // KILL CONTROLS: the viewer panels count as free again.
    void (*resetPanels)() = nullptr;
};
ControlPanelHandlers &control_panel_handlers();

// Where the special pop-up lists come from: the recorder installs its ports and channel names; the capture
// devices are those Qt's media layer finds unless another source is installed (tests fake them). A list
// that no one supplies is empty (the pop-up then shows its not-found item).
struct ControlListSources {
    // The online channel names of the loaded definition, one entry per used channel; a null text for a
    // name that is not set.
    QStringList (*onlineChannels)() = nullptr;
    // The serial ports found, as the port layer names them.
    QStringList (*serialPorts)() = nullptr;
    // The channel names of the loaded recording (a null text for a channel without one).
    QStringList (*recordingChannels)() = nullptr;
    QStringList (*videoCaptureDevices)() = nullptr;
    QStringList (*audioCaptureDevices)() = nullptr;
};
ControlListSources &control_list_sources();

// The window events the controls need: key equivalents of buttons (watched from the first control
// window on), and which mouse presses a control takes (the control wait leaves those to the control).
void watch_control_presses();
void watch_control_window(QWidget *window);
