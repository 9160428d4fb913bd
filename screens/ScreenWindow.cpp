// Screen and picture windows: thin widgets that copy a picture to the screen and pass keys on.
#include "screens/ScreenWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

bool widgets_available()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

ScreenWindow::ScreenWindow(const QRect &geometry, bool frameless, const QString &title, const QColor &bg)
    : QWidget(nullptr, frameless ? Qt::Window | Qt::FramelessWindowHint : Qt::Window), background(bg),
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
                repaint();
        });
        connect(view, &PlainGraph::displayLater, this, [this] { update(); });
        view->mywindow = this;
    }
    update();
}

void ScreenWindow::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    if (!shown) {
        p.fillRect(event->rect(), background);
        return;
    }
    const QImage &img = shown->shownImage();
    p.fillRect(event->rect(), shown->bgcolor);
    p.drawImage(event->rect(), img, event->rect());
    if (shown->overlayview && !shown->overlayview->image.isNull()) {
        p.drawImage(shown->overlayview->rect, shown->overlayview->image);
    }
}

void ScreenWindow::keyPressEvent(QKeyEvent *event)
{
    // The arrow keys carry no text here; the view knows them by their function-key characters.
    int c = 0;
    switch (event->key()) {
    case Qt::Key_Up: c = 0xF700; break;
    case Qt::Key_Down: c = 0xF701; break;
    case Qt::Key_Left: c = 0xF702; break;
    case Qt::Key_Right: c = 0xF703; break;
    default: c = event->text().isEmpty() ? 0 : event->text().at(0).unicode(); break;
    }
    if (shown && shown->performKeyEquivalent(c))
        return;
    QWidget::keyPressEvent(event);
}

void ScreenWindow::mouseMoveEvent(QMouseEvent *event)
{
    // Drags on a screen are neither handled nor passed on.
    event->accept();
}

PictureWindow::PictureWindow(const QRect &geometry, const QString &title, const QImage &pic)
    : image(pic)
{
    if (!widgets_available())
        return;
    auto *w = new QWidget(nullptr, Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(title);
    w->setGeometry(geometry);
    // The window paints the document's picture. When the user closes it, the document goes with it: the
    // screens hold it only through guarded pointers, so drawing then falls back to the picture buffer
    // instead of into freed memory.
    w->installEventFilter(this);
    widget = w;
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

void PictureWindow::pictureChanged()
{
    if (widget)
        widget->update();
}

bool PictureWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget && event->type() == QEvent::Paint) {
        QPainter p(widget);
        p.fillRect(widget->rect(), Qt::white);
        p.drawImage(QRect(0, 0, image.width(), image.height()), image);
        return true;
    }
    return PictureDocument::eventFilter(watched, event);
}
