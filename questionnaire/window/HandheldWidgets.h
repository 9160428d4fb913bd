// The small widgets of the handheld window: the device backdrop, the rounded question view, the coloured
// check button of choice pages and the four-digit stepper picker of time and number pages. They only
// draw and report taps; what a tap means is the page model's business.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QTextEdit>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QLabel;
class QToolButton;

namespace qdf {

// `IOSDeviceScreen`: light grey with a one-point dark grey frame.
class IOSDeviceScreen : public QWidget {
public:
    explicit IOSDeviceScreen(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

// `RoundedTextview`: a text view with a white background and rounded corners.
class RoundedTextview : public QTextEdit {
public:
    explicit RoundedTextview(QWidget *parent = nullptr, int radius = 3);
    void setRadius(int radius);

protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    int radius;
};

// `NSCButton`: a bordered button whose title has its own colour (green chosen, black not) and
// alignment, with an optional picture to the right of the title; `cstate` is kept for the owner.
class NSCButton : public QAbstractButton {
public:
    explicit NSCButton(QWidget *parent = nullptr);
    void setTitleColor(const QColor &c);
    QColor TitleColor() const { return color; }
    uint8_t Cstate() const { return cstate; }
    void setCstate(uint8_t s) { cstate = s; }
    void setCentred(bool c);
    void setPicture(const QImage &image);
    bool hasPicture() const { return !picture.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor color = Qt::black;
    uint8_t cstate = 0;
    bool centred = false;
    QPixmap picture;
};

// `NSPickerView`: four digit displays with a stepper each (an up arrow above the digit, a down arrow
// below), laid out in code; a colon stands between hours and minutes in the two time modes. A press
// reports (column, +1 or -1) to the delegate, which answers with the digits to show.
class NSPickerView : public QWidget {
public:
    static constexpr int WIDTH = 300;
    static constexpr int HEIGHT = 150;

    explicit NSPickerView(QWidget *parent = nullptr);
    void setTimeLayout(bool time);
    // How many digit columns show, counted from the units (2 for the two-digit number, else 4): the
    // columns in front of them are hidden with their steppers, and the box narrows to the columns that
    // show (its left edge stays).
    void setDigitColumns(int n);
    void showDigits(const std::array<int, 4> &digits);
    // The digits of the columns that show.
    QString shownDigits() const;
    // The stepper buttons, thousands to units, for tests and key injection.
    QToolButton *up(int column) const { return ups[size_t(column)]; }
    QToolButton *down(int column) const { return downs[size_t(column)]; }

    std::function<void(int column, int delta)> delegate;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::array<QLabel *, 4> nums{};
    std::array<QToolButton *, 4> ups{}, downs{};
    QLabel *colon = nullptr;
    int firstColumn = 0; // the first column that shows
};

} // namespace qdf
