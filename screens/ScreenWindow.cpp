// Screen and picture windows: thin widgets that copy a picture to the screen and pass keys on.
#include "screens/ScreenWindow.h"

#include "screens/gl/document_views.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {
constexpr int COPY_BAND_ROWS = 64;
// A screen in a window has a title bar and nothing to close it by (nor to minimise it): the participant
// never takes the stimulus off the screen while the script goes on; the stop chord ends a run. A window
// manager that honours the hints offers no close for it (its Alt+F4 does nothing), and the workbench
// refuses a close that comes all the same. The window system's hints withhold the close only while they
// grant some other function, so the title bar keeps its maximise button (a larger window still shows the
// stimulus).
constexpr Qt::WindowFlags TITLED_SCREEN =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint;
} // namespace

bool widgets_available()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

ScreenWindow::ScreenWindow(const QRect &geometry, bool frameless, const QString &title, const QColor &bg)
    : QWidget(nullptr, frameless ? Qt::Window | Qt::FramelessWindowHint : TITLED_SCREEN), background(bg),
      noFrame(frameless)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(title);
    setGeometry(geometry);
}

void ScreenWindow::setView(PlainGraph *view)
{
    if (shown)
        disconnect(shown, nullptr, this, nullptr);
    shown = view;
    if (view) {
        connect(view, &PlainGraph::displayNow, this, [this] {
            if (isVisible())
                showChanges();
        });
        connect(view, &PlainGraph::displayLater, this, [this] { update(); });
        view->mywindow = this;
    }
    update();
}

void ScreenWindow::showChanges()
{
    const std::optional<QRegion> changed = shown->takeChanges();
    Shown now{shown.data(), shown->bgcolor.rgba(), 0, QRect(), size()};
    if (shown->overlayview && !shown->overlayview->image.isNull()) {
        now.overlayKey = shown->overlayview->image.cacheKey();
        now.overlayRect = shown->overlayview->rect;
    }
    if (!changed || !(now == lastShown) || shown->mywindow != this) {
        lastShown = now;
        repaint();
        return;
    }
    // The window already shows everything outside the changed pixels.
    if (!changed->isEmpty())
        repaint(*changed);
}

void ScreenWindow::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    if (!shown) {
        p.fillRect(event->rect(), background);
        return;
    }
    const QImage &img = shown->shownImage();
    // An opaque picture covers its own rectangle whole: the background shows only beside it.
    const QRegion asked = event->region();
    if (img.hasAlphaChannel()) {
        p.fillRect(event->rect(), shown->bgcolor);
    } else {
        for (const QRect &r : asked - QRegion(img.rect()))
            p.fillRect(r, shown->bgcolor);
    }
    // Copied in bands of a few rows: Qt hands a taller copy to its thread pool, and waking its threads
    // costs more than copying what a frame changed (and holds the main thread up on a busy machine).
    for (const QRect &r : asked)
        for (int y = r.top(); y <= r.bottom(); y += COPY_BAND_ROWS) {
            const QRect band(r.left(), y, r.width(), std::min(COPY_BAND_ROWS, r.bottom() + 1 - y));
            p.drawImage(band, img, band);
        }
    if (shown->overlayview && !shown->overlayview->image.isNull()) {
        p.drawImage(shown->overlayview->rect, shown->overlayview->image);
    }
}

void ScreenWindow::keyPressEvent(QKeyEvent *event)
{
    // The arrow keys carry no text here; the view knows them by their function-key characters.
    const int c = platform::keyCharacter(event->key(), event->text(), event->modifiers());
    bool stepped = false;
    const bool kept = shown && shown->performKeyEquivalent(c, &stepped);
    // A key that stepped an automatic variable was the variable's: the script never reads it as well.
    // Held down, it steps the variable again with each repeat.
    if (stepped)
        platform::current().takeBackKey(event, true);
    if (kept)
        return;
    QWidget::keyPressEvent(event);
}

void ScreenWindow::mouseMoveEvent(QMouseEvent *event)
{
    // Drags on a screen are neither handled nor passed on.
    event->accept();
}

namespace {
PictureDocumentMenu picture_menu = nullptr;
}

void set_picture_document_menu(PictureDocumentMenu maker)
{
    picture_menu = maker;
}

PictureWindow::PictureWindow(const QRect &geometry, const QString &title, const QImage &pic)
    : image(pic), proportions(geometry.size())
{
    if (!widgets_available())
        return;
    auto *w = new QMainWindow;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setObjectName(QStringLiteral("PicDocument"));
    w->setWindowTitle(title);
    auto *pv = new PicView;
    pv->img = image;
    image = QImage();
    pv->setMinimumSize(1, 1);
    w->setCentralWidget(pv);
    if (picture_menu)
        picture_menu(w, title + QStringLiteral(".jpg"));
    // The view takes the frame's size; the menu bar (when there is one) comes on top of it.
    const int menuHeight = w->menuWidget() ? w->menuWidget()->sizeHint().height() : 0;
    w->setGeometry(geometry.x(), geometry.y() - menuHeight, geometry.width(), geometry.height() + menuHeight);
    // When the user closes the window, the document goes with it: the screens hold it only through
    // guarded pointers, so drawing then falls back to the picture buffer instead of into freed memory.
    pv->installEventFilter(this);
    widget = w;
    view = pv;
    viewObject = pv;
    connect(w, &QObject::destroyed, this, &QObject::deleteLater);
    w->show();
}

PictureWindow::~PictureWindow()
{
    if (widget) {
        disconnect(widget, nullptr, this, nullptr);
        delete widget.data();
    }
}

QWidget *PictureWindow::window() const
{
    return widget.data();
}

QImage &PictureWindow::picture()
{
    return view ? view->img : image;
}

void PictureWindow::pictureChanged()
{
    if (view)
        view->update();
}

bool PictureWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Compared as objects: the view may be half destroyed when its last events arrive.
    if (event->type() == QEvent::Resize && watched == viewObject && !adjusting)
        // After the window manager has finished this resize.
        QTimer::singleShot(0, this, &PictureWindow::keepProportions);
    return PictureDocument::eventFilter(watched, event);
}

// Resizing keeps the proportions of the frame the window was made with: the view's width decides, its
// height follows.
void PictureWindow::keepProportions()
{
    if (!widget || !view || proportions.isEmpty())
        return;
    const int w = view->width(), h = view->height();
    const int wanted = std::max(1, int(std::lround(double(w) * proportions.height() / proportions.width())));
    if (std::abs(wanted - h) <= 1)
        return;
    adjusting = true;
    widget->resize(widget->width(), widget->height() + (wanted - h));
    adjusting = false;
}
