/*
 * Draws the small widgets of the handheld window in fixed pixel geometry and passes taps on to
 * their owner. A tap leaves as a signal or a delegate call, and the owner answers through the
 * setters, which store the new look and update the display. The digit picker depends most on this
 * loop: its arrows change no digit themselves, so the owner has to call showDigits after a step.
 */
#include "questionnaire/window/HandheldWidgets.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QToolButton>

#include <algorithm>

namespace qdf {

// ----- IOSDeviceScreen -----

IOSDeviceScreen::IOSDeviceScreen(QWidget *parent) : QWidget(parent)
{
    // paintEvent fills the whole rectangle, as this attribute promises, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void IOSDeviceScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(Qt::lightGray));
    p.setPen(QColor(Qt::darkGray));
    // A one-pixel pen draws one pixel beyond the rectangle's size, so the frame is shrunk by one
    // to stay inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ----- RoundedTextview -----

RoundedTextview::RoundedTextview(QWidget *parent, int radius) : QTextEdit(parent), radius(radius)
{
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
}

void RoundedTextview::setRadius(int r)
{
    radius = r;
    // Null stands for no real resize: resizeEvent then rebuilds just the mask with the new radius.
    resizeEvent(nullptr);
}

bool RoundedTextview::event(QEvent *e)
{
    // Return belongs to OK, as the device's key equivalent does, even while the text is being typed.
    if (e->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // An ignored override leaves the key to the window's shortcuts; an accepted one would
            // go to the editor as a line break.
            e->ignore();
            return true;
        }
    }
    return QTextEdit::event(e);
}

void RoundedTextview::resizeEvent(QResizeEvent *e)
{
    if (e)
        QTextEdit::resizeEvent(e);
    // The view is clipped to a rounded rectangle of its bounds.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// ----- NSCButton -----

NSCButton::NSCButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void NSCButton::setTitleColor(const QColor &c)
{
    color = c;
    update();
}

void NSCButton::setCentred(bool c)
{
    centred = c;
    update();
}

void NSCButton::setPicture(const QImage &image)
{
    picture = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    update();
}

void NSCButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, isDown() ? QColor(200, 200, 200) : QColor(245, 245, 245));
    p.setPen(QColor(Qt::darkGray));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    QRect textRect = r.adjusted(4, 0, -4, 0);
    if (!picture.isNull()) {
        // The picture stands at the right of the title, scaled to the button's height.
        const QPixmap scaled = picture.scaledToHeight(std::max(1, r.height() - 4), Qt::SmoothTransformation);
        // In a button 200 wide and 40 high a square picture is scaled to 36 by 36 and starts at
        // 199 - 2 - 36 = 161, so the title has to end at 157.
        const QRect pr(r.right() - 2 - scaled.width(), r.top() + 2, scaled.width(), scaled.height());
        p.drawPixmap(pr, scaled);
        textRect.setRight(pr.left() - 4);
    }
    p.setPen(color);
    p.setFont(font());
    p.drawText(textRect, (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

// ----- NSPickerView -----

namespace {
// With columns 60 wide the second ends at 142, which leaves 16 pixels for the colon. The last ends
// at 282, so the 300 wide box has a margin of 18 on both sides.
constexpr int COLUMN_X[4] = {18, 82, 158, 222}; // hours, a gap for the colon, minutes
constexpr int COLUMN_W = 60;
} // namespace

NSPickerView::NSPickerView(QWidget *parent) : QWidget(parent)
{
    resize(WIDTH, HEIGHT);
    QFont digitFont = font();
    digitFont.setPixelSize(40);
    for (int c = 0; c < 4; ++c) {
        auto *up = new QToolButton(this);
        up->setArrowType(Qt::UpArrow);
        up->setGeometry(COLUMN_X[c], 8, COLUMN_W, 32);
        up->setAutoRepeat(true);
        auto *num = new QLabel(QStringLiteral("0"), this);
        num->setGeometry(COLUMN_X[c], 44, COLUMN_W, 60);
        num->setAlignment(Qt::AlignCenter);
        num->setFont(digitFont);
        num->setAutoFillBackground(true);
        QPalette pal = num->palette();
        pal.setColor(QPalette::Window, Qt::white);
        pal.setColor(QPalette::WindowText, Qt::black);
        num->setPalette(pal);
        num->setTextInteractionFlags(Qt::NoTextInteraction);
        auto *down = new QToolButton(this);
        down->setArrowType(Qt::DownArrow);
        down->setGeometry(COLUMN_X[c], 108, COLUMN_W, 32);
        down->setAutoRepeat(true);
        // The delegate is looked up at each click, so the owner may set it after construction;
        // without one a click does nothing.
        QObject::connect(up, &QToolButton::clicked, this, [this, c] {
            if (delegate)
                delegate(c, 1);
        });
        QObject::connect(down, &QToolButton::clicked, this, [this, c] {
            if (delegate)
                delegate(c, -1);
        });
        ups[size_t(c)] = up;
        downs[size_t(c)] = down;
        nums[size_t(c)] = num;
    }
    colon = new QLabel(QStringLiteral(":"), this);
    colon->setGeometry(COLUMN_X[1] + COLUMN_W, 44, COLUMN_X[2] - COLUMN_X[1] - COLUMN_W, 60);
    colon->setAlignment(Qt::AlignCenter);
    colon->setFont(digitFont);
    colon->hide();
}

void NSPickerView::setTimeLayout(bool time)
{
    colon->setVisible(time);
}

void NSPickerView::setDigitColumns(int n)
{
    // Columns drop out from the front and the units always stay: n = 2 makes column 2 the first.
    // Values outside 1 to 4 are held to that range.
    firstColumn = 4 - std::clamp(n, 1, 4);
    // The box fits the columns that show: they move up to its left margin and it ends one margin after
    // the last, so a two-digit picker is no four-digit box with half of it empty.
    const int shift = COLUMN_X[firstColumn] - COLUMN_X[0];
    for (size_t c = 0; c < 4; ++c) {
        const bool shows = int(c) >= firstColumn;
        for (QWidget *w : {static_cast<QWidget *>(nums[c]), static_cast<QWidget *>(ups[c]),
                           static_cast<QWidget *>(downs[c])}) {
            // The place is worked out from the constants, not from where the widget stands, so the
            // shifts of repeated calls do not add up.
            w->move(COLUMN_X[c] - shift, w->y());
            w->setVisible(shows);
        }
    }
    // Two columns give a shift of 158 - 18 = 140 and a width of 222 - 140 + 60 + 18 = 160; four
    // give no shift and the full 300.
    resize(COLUMN_X[3] - shift + COLUMN_W + COLUMN_X[0], HEIGHT);
}

void NSPickerView::showDigits(const std::array<int, 4> &digits)
{
    for (size_t c = 0; c < 4; ++c)
        nums[c]->setText(QString::number(digits[c] % 10));
}

QString NSPickerView::shownDigits() const
{
    QString out;
    // Hidden columns are left out: with two columns shown, the digits 0, 0, 4, 7 read as "47".
    for (size_t c = size_t(firstColumn); c < 4; ++c)
        out += nums[c]->text();
    return out;
}

void NSPickerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(Qt::gray));
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace qdf
