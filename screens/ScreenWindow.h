// The windows of the script screens: a screen window shows its view's back-store (or canvas picture) and
// the overlay picture, and hands keys that no statement took to the view; a picture window shows the
// picture that drawing is sent to while a script draws into it.
#pragma once

#include "screens/PlainGraph.h"

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QSize>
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
    // Shows what the view changed since it was last shown: the changed region alone when the view knows
    // it and nothing else the window draws has changed since, else the whole window.
    void showChanges();

    QPointer<PlainGraph> shown;
    QColor background;
    bool noFrame = false;
    // What besides the view's picture the last shown state was made of.
    struct Shown {
        const PlainGraph *view = nullptr;
        QRgb background = 0;
        qint64 overlayKey = 0;
        QRect overlayRect;
        QSize size;
        bool operator==(const Shown &) const = default;
    };
    Shown lastShown;
};

class PicView;
class QMainWindow;

// A script's picture document: a window named "PicDocument" whose picture view shows the picture the
// script draws into, scaled to the window, which keeps the proportions of the frame it was made with. It
// outlives the run: the user closes it (the document goes with its window).
class PictureWindow : public PictureDocument {
    Q_OBJECT
public:
    // geometry: the picture view's place and size on the display.
    PictureWindow(const QRect &geometry, const QString &title, const QImage &picture);
    ~PictureWindow() override;
    QImage &picture() override;
    void pictureChanged() override;
    QWidget *window() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void keepProportions();

    QImage image; // the picture while there is no window
    QSize proportions;
    QPointer<QMainWindow> widget;
    QPointer<PicView> view;
    const QObject *viewObject = nullptr;
    bool adjusting = false;
};

// The workbench's File menu of a script's picture document (saving as JPEG under the proposed file name,
// printing, closing). Outside the workbench there is none and the window has no menu.
using PictureDocumentMenu = void (*)(QMainWindow *window, const QString &fileName);
void set_picture_document_menu(PictureDocumentMenu maker);

// Whether windows can be made (a QApplication runs); without one the screens draw without windows.
bool widgets_available();
