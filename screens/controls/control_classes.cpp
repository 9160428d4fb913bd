// The control classes: how each draws itself and which events it keeps.
#include "screens/controls/control_classes.h"

#include "screens/PlainGraph.h"
#include "screens/controls/control_actions.h"
#include "screens/controls/controls.h"

#include "engine/TCL_structs.h"
#include "engine/timebase.h"
#include "platform/Platform.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolButton>

KL_Fields *kl_fields(QObject *o)
{
    return dynamic_cast<KL_Fields *>(o);
}

// ---- KL_NSButton ----

KL_NSButton::KL_NSButton(QWidget *parent) : QAbstractButton(parent)
{
    // Buttons answer their key equivalents and the mouse; the keyboard focus stays with the screen so
    // that its keys keep reaching the script.
    setFocusPolicy(Qt::NoFocus);
}

void KL_NSButton::nextCheckState()
{
    if (kl_btype == 4)
        setChecked(true);
    else
        QAbstractButton::nextCheckState();
}

void KL_NSButton::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    // A plain push button whose border was taken away (disabled by COPT 2) lies on dark grey.
    if (kl_type == 0 && !bordered)
        p.fillRect(rect(), Qt::darkGray);
    QStyleOptionButton opt;
    opt.initFrom(this);
    // A button shows its picture alone or its title alone: a title given after a picture hides the
    // picture (which stays the button's until another picture replaces it).
    opt.text = imageOnly ? QString() : text();
    opt.icon = imageOnly ? icon() : QIcon();
    opt.iconSize = imageOnly ? size() : iconSize();
    opt.palette.setColor(QPalette::ButtonText, titleColour);
    opt.palette.setColor(QPalette::WindowText, titleColour);
    if (faceColour.isValid()) {
        opt.palette.setColor(QPalette::Button, faceColour);
        opt.palette.setColor(QPalette::Window, faceColour);
        if (kl_btype == 3 || kl_btype == 4)
            p.fillRect(rect(), faceColour);
    }
    if (isDown())
        opt.state |= QStyle::State_Sunken;
    else
        opt.state |= QStyle::State_Raised;
    opt.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
    if (kl_btype == 3 || kl_btype == 4) {
        const auto element = kl_btype == 3 ? QStyle::CE_CheckBox : QStyle::CE_RadioButton;
        if (titleOverlaps) {
            // The mark alone, in the middle of the frame.
            const QStyle::PrimitiveElement mark =
                kl_btype == 3 ? QStyle::PE_IndicatorCheckBox : QStyle::PE_IndicatorRadioButton;
            const int w = style()->pixelMetric(kl_btype == 3 ? QStyle::PM_IndicatorWidth
                                                              : QStyle::PM_ExclusiveIndicatorWidth);
            const int h = style()->pixelMetric(kl_btype == 3 ? QStyle::PM_IndicatorHeight
                                                              : QStyle::PM_ExclusiveIndicatorHeight);
            opt.rect = QRect((width() - w) / 2, (height() - h) / 2, w, h);
            p.drawPrimitive(mark, opt);
        } else {
            p.drawControl(element, opt);
        }
        return;
    }
    if (imageOnly) {
        if (bordered)
            p.drawPrimitive(QStyle::PE_PanelButtonCommand, opt);
        icon().paint(&p, rect());
        return;
    }
    if (bordered)
        p.drawControl(QStyle::CE_PushButton, opt);
    else
        p.drawControl(QStyle::CE_PushButtonLabel, opt);
}

// ---- KL_NSTextField ----

KL_NSTextField::KL_NSTextField(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] { kl_flags = 1; });
    connect(this, &QLineEdit::returnPressed, this, [this] { endEditing(); });
}

void KL_NSTextField::endEditing(bool report)
{
    if (kl_flags <= 0)
        return;
    kl_flags = 0;
    if (report)
        report_control(*this, uint16_t(kl_id));
    if (kl_bnum >= 1 && kl_bnum <= NUM_SBUFFERS)
        sbuffers[kl_bnum - 1] = text();
}

bool KL_NSTextField::event(QEvent *e)
{
    // The field claims every key while it edits: no button's key equivalent fires behind it.
    if (e->type() == QEvent::ShortcutOverride) {
        e->accept();
        return true;
    }
    // Tab ends the editing as Return does, and then moves on.
    if (e->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)
            endEditing();
    }
    const bool handled = QLineEdit::event(e);
    // The line edit leaves Return to its window once it has ended the editing; the Return that ends an
    // editable field's editing is the field's, and the script never reads it as a key as well.
    if (e->type() == QEvent::KeyPress && !isReadOnly()) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            e->accept();
            return true;
        }
    }
    return handled;
}

void KL_NSTextField::focusOutEvent(QFocusEvent *e)
{
    endEditing();
    QLineEdit::focusOutEvent(e);
}

// ---- KL_NSView ----

KL_NSView::KL_NSView(QWidget *parent) : QWidget(parent) {}

bool KL_NSView::event(QEvent *e)
{
    // Tab in a panel view is the script's, before the focus chain sees it.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Tab && !tv) {
        glob_result = 997;
        mousedown = 1;
        return true;
    }
    return QWidget::event(e);
}

void KL_NSView::paintEvent(QPaintEvent *)
{
    if (isValueControl()) {
        if (!pg)
            return;
        QPainter p(this);
        const QRect b = rect();
        p.fillRect(b, pg->GetCol(kl_fgcol));
        const QRect inset = b.adjusted(1, 1, -1, -1);
        p.fillRect(inset, pg->GetCol(kl_bgcol));
        if (kl_SFmax != 0) {
            const double share = kl_SFval / kl_SFmax;
            const int w = int(std::clamp(share, 0.0, 1.0) * inset.width());
            p.fillRect(QRect(inset.left(), inset.top(), w, inset.height()), pg->GetCol(kl_frcol));
        }
        return;
    }
    if (isPanel()) {
        if (auto draw = control_panel_handlers().drawPanel) {
            QPainter p(this);
            draw(*this, p);
        }
    }
}

void KL_NSView::collectmd(QMouseEvent *event)
{
    mousedown = 1;
    if (isPanel()) {
        glob_result = 999;
        if (auto h = control_panel_handlers().panelMouse)
            h(*this, event);
        return;
    }
    if (tv)
        return;
    valueViewSet(*this, event->position().x());
}

void KL_NSView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        collectmd(event);
}

void KL_NSView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        collectmd(event);
}

void KL_NSView::mouseReleaseEvent(QMouseEvent *event)
{
    mousedown = 0;
    if (isPanel())
        if (auto h = control_panel_handlers().panelRelease)
            h(*this, event);
}

void KL_NSView::keyPressEvent(QKeyEvent *event)
{
    // The marker keys reach a viewer panel while the mouse button is held in it. A marker key is the
    // panel's: a script that reads the keyboard meanwhile never gets it.
    if (isPanel() && !event->text().isEmpty())
        if (auto h = control_panel_handlers().panelKey)
            if (h(*this, event->text().at(0).unicode())) {
                platform::current().takeBackKey(event);
                return;
            }
    QWidget::keyPressEvent(event);
}

// ---- KL__NSSegmentedControl ----

KL__NSSegmentedControl::KL__NSSegmentedControl(QWidget *parent, const QStringList &labels, int segmentWidth)
    : QWidget(parent), group(new QButtonGroup(this))
{
    group->setExclusive(true);
    int x = 0;
    for (int i = 0; i < labels.size(); ++i) {
        auto *b = new QToolButton(this);
        b->setText(labels.at(i));
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(x, 0, std::max(segmentWidth, 1), height());
        x += segmentWidth + 1;
        group->addButton(b, i);
    }
    connect(group, &QButtonGroup::idClicked, this, &KL__NSSegmentedControl::segmentClicked);
}

void KL__NSSegmentedControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (QAbstractButton *b : group->buttons())
        b->setGeometry(b->x(), 0, b->width(), height());
}

int KL__NSSegmentedControl::segmentCount() const
{
    return int(group->buttons().size());
}

int KL__NSSegmentedControl::selectedSegment() const
{
    return group->checkedId();
}

void KL__NSSegmentedControl::setSelectedSegment(int i)
{
    if (QAbstractButton *b = group->button(i))
        b->setChecked(true);
}

void KL__NSSegmentedControl::setSegmentFont(const QFont &f)
{
    for (QAbstractButton *b : group->buttons())
        b->setFont(f);
}

// ---- KL_NSSlider ----

KL_NSSlider::KL_NSSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::NoFocus);
}

// While the mouse holds the slider, acquisition, graphs and timers still get their pass.
void KL_NSSlider::mousePressEvent(QMouseEvent *event)
{
    bgtasks();
    QSlider::mousePressEvent(event);
}

void KL_NSSlider::mouseMoveEvent(QMouseEvent *event)
{
    bgtasks();
    QSlider::mouseMoveEvent(event);
}

// ---- KL_NSPopUpButton, KL_NSImageView ----

KL_NSPopUpButton::KL_NSPopUpButton(QWidget *parent) : QComboBox(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

KL_NSImageView::KL_NSImageView(QWidget *parent) : QFrame(parent) {}

void KL_NSImageView::mousePressEvent(QMouseEvent *e)
{
    e->accept();
}
void KL_NSImageView::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
}
void KL_NSImageView::mouseMoveEvent(QMouseEvent *e)
{
    e->accept();
}
void KL_NSImageView::enterEvent(QEnterEvent *e)
{
    e->accept();
}

// ---- KL_NSColorWell ----

KL_NSColorWell::KL_NSColorWell(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void KL_NSColorWell::setColour(const QColor &c)
{
    colour = c;
    update();
}

void KL_NSColorWell::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    p.drawPrimitive(QStyle::PE_PanelButtonBevel, opt);
    p.fillRect(rect().adjusted(4, 4, -4, -4), colour);
}
