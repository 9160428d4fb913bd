// The windows of the script screens: a screen window shows its view's back-store (or canvas picture) and
// the overlay picture, and hands keys that no statement took to the view; a picture window shows the
// picture that drawing is sent to while a script draws into it.
#pragma once

#include "screens/PlainGraph.h"

#include <QPointer>
#include <QWidget>

class ScreenWindow : public QWidget {
    Q_OBJECT
public:
    // frameless: the borderless window of a full-screen screen (it still takes the keyboard).
    ScreenWindow(const QRect &geometry, bool frameless, const QString &title, const QColor &background);
    void setView(PlainGraph *view);
    PlainGraph *view() const { return shown; }
    bool frameless() const { return noFrame; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPointer<PlainGraph> shown;
    QColor background;
    bool noFrame = false;
};

class PictureWindow : public PictureDocument {
    Q_OBJECT
public:
    PictureWindow(const QRect &geometry, const QString &title, const QImage &picture);
    ~PictureWindow() override;
    QImage &picture() override { return image; }
    void pictureChanged() override;
    QWidget *window() const { return widget; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QImage image;
    QPointer<QWidget> widget;
};

// Whether windows can be made (a QApplication runs); without one the screens draw without windows.
bool widgets_available();
