// The classes of script controls: small subclasses of Qt widgets that carry the identity fields tying a
// control to its script variable, its id and its panel code. Each changes one piece of behaviour at most:
// a push button without its border is drawn on dark grey, a slider keeps the background pass running while
// it is pressed, a text field reports when its editing ends, a frame view swallows the mouse. The actions
// that the controls trigger are control_actions.h's; the controls themselves hold no script logic.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <cstdint>

class PlainGraph;
class QLabel;
class QScrollArea;
class QTableView;
class QButtonGroup;

// The identity fields every control class has (the fields no operation sets stay 0).
struct KL_Fields {
    virtual ~KL_Fields() = default;
    int16_t kl_id = 0;      // id reported in glob_result
    int16_t kl_channel = 0; // 0 for script controls; a panel code, or 0x4001..0x4003 inside a spin control
    int16_t kl_type = 0;    // the type bits given at creation
    int16_t kl_btype = 0;   // buttons: 3 check box, 4 radio button, 7 push button
    int16_t kl_bnum = 0;    // the variable (0-based or 1-based by class, as the factory stores it)
    int16_t kl_flags = 0;   // radio buttons: bit 0 opens a group; text fields: edited since the last report
    int16_t kl_index = 0;   // 0-based place in the control list at creation
    int16_t kl_num = 0;
    int16_t kl_start = 0;
    int16_t kl_image_flag = 0; // a button that shows a picture
    int16_t kl_txtcol = 0;     // colour-table index of the title (buttons) or of the colour (colour wells)
};
// The identity of a control widget, or none for a widget that is not a script control class.
KL_Fields *kl_fields(QObject *o);

class KL_NSView;

// Push buttons, check boxes, radio buttons, spin arrows and panel buttons: one class, drawn by its kind.
class KL_NSButton : public QAbstractButton, public KL_Fields {
    Q_OBJECT
public:
    explicit KL_NSButton(QWidget *parent);
    QPointer<KL_NSView> nsv; // the value view of a spin control (arrows only)
    uint16_t keyEquivalent = 0;
    // Buttons are bordered; COPT 2 takes the border of a plain push button away and COPT 1 gives it back.
    bool bordered = true;
    bool imageOnly = false; // the picture is shown without the title; otherwise the title without the picture
    bool titleOverlaps = false; // a check box or radio button titled " ": the mark alone, centred
    QColor titleColour = Qt::black;
    // The face of a panel's button (and the ground of its check box), in the panel's background colour so
    // that the title in the panel's frame colour stays readable; invalid: the style's own face.
    QColor faceColour;

protected:
    void paintEvent(QPaintEvent *event) override;
    // A check box toggles; a radio button only ever switches on (its group switches the others off).
    void nextCheckState() override;
};

// Editable or read-only text fields of scripts.
class KL_NSTextField : public QLineEdit, public KL_Fields {
    Q_OBJECT
public:
    explicit KL_NSTextField(QWidget *parent);
    int16_t kl_txtsize = 0; // stored, not read
    // The end of editing: when the field was edited since the last report, the id is reported and the
    // string variable receives the text. A field removed with its page reports nothing (report false).
    void endEditing(bool report = true);

protected:
    bool event(QEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
};

// The value view of scripts and spin controls, the frame of tables and the viewer panel view.
class KL_NSView : public QWidget, public KL_Fields {
    Q_OBJECT
public:
    explicit KL_NSView(QWidget *parent);
    int16_t kl_frcol = 0, kl_bgcol = 0, kl_fgcol = 0;
    double kl_SFmax = 0, kl_SFmin = 0, kl_SFval = 0, kl_SFinc = 0;
    int16_t kl_SFval_bnum = 0;
    QPointer<PlainGraph> pg;
    QPointer<QWidget> kl_chncurs; // a viewer panel's cursor view
    QTableView *tv = nullptr;     // table controls
    QWidget *sv = nullptr;
    char mousedown = 0;

    bool isValueControl() const { return (kl_channel & 0x4000) != 0; }
    // A viewer panel: neither 0 nor a value control.
    bool isPanel() const { return kl_channel != 0 && !isValueControl() && !tv; }

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void collectmd(QMouseEvent *event);
};

// A row of segments of which one is selected.
class KL__NSSegmentedControl : public QWidget, public KL_Fields {
    Q_OBJECT
public:
    KL__NSSegmentedControl(QWidget *parent, const QStringList &labels, int segmentWidth);
    int segmentCount() const;
    int selectedSegment() const; // -1 when none
    void setSelectedSegment(int i);
    void setSegmentFont(const QFont &f);

signals:
    void segmentClicked(int index);

protected:
    // The segments take the control's whole height, whatever it is given.
    void resizeEvent(QResizeEvent *event) override;

private:
    QButtonGroup *group;
};

class KL_NSSlider : public QSlider, public KL_Fields {
    Q_OBJECT
public:
    explicit KL_NSSlider(QWidget *parent);
    QPointer<PlainGraph> pg;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
};

class KL_NSImageView;

class KL_NSPopUpButton : public QComboBox, public KL_Fields {
    Q_OBJECT
public:
    explicit KL_NSPopUpButton(QWidget *parent);
    QPointer<QLabel> text;             // the label left of a titled pop-up
    QPointer<KL_NSImageView> gview;    // the frame around it
    int16_t kl_puanz = 0;              // item count or special-list code, as given
    int16_t kl_pustart = 0;            // the first text item, or the string variable of a special list
};

// A frame that swallows every mouse event (pop-up frames and sprites).
class KL_NSImageView : public QFrame {
    Q_OBJECT
public:
    explicit KL_NSImageView(QWidget *parent);
    QPointer<KL_NSPopUpButton> pbutton;
    QPointer<QLabel> text;

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
};

class KL_NSColorWell : public QAbstractButton, public KL_Fields {
    Q_OBJECT
public:
    explicit KL_NSColorWell(QWidget *parent);
    QColor colour = Qt::white;
    void setColour(const QColor &c);

protected:
    void paintEvent(QPaintEvent *event) override;
};
