// The PDF view and the picture view.
#include "screens/gl/document_views.h"

#include "screens/gl/pdf_module.h"

#include "platform/module.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPagedPaintDevice>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Shows documents in widgets: a PDF as one column of equally sized pages, and a single picture
// stretched over its view. Loading a PDF fixes the page size and count, from which layout,
// painting and printing all work. Painting renders a page only when it meets the exposed area and
// keeps the image for later paints, while printing renders afresh at the device's resolution. The
// scroll area filters its viewport's events to turn a left-button drag into scroller positions.
PDFImageView::PDFImageView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Defined here, where pdf_module.h is included, because the unique_ptr needs the complete Document
// type to delete it; the header only forward-declares it.
PDFImageView::~PDFImageView() = default;

void PDFImageView::loadFromPath(const QString &path)
{
    // Emptied first, so the later resize creates null images and no page of the previous file
    // survives at a matching size.
    rendered.clear();
    page = QSizeF(0, 0);
    pages = 0;
    // A file that is not there needs no module to show no pages.
    auto *reader = QFileInfo(path).isFile() ? module::get<pdf_module::Reader>("pdf") : nullptr;
    pdf = reader ? reader->open(path) : nullptr;
    if (pdf && pdf->pageCount() > 0) {
        pages = pdf->pageCount();
        // Every page takes the size of the first.
        page = pdf->pagePointSize(0);
    }
    rendered.resize(size_t(pages));
    // The total height is rounded up once, not per page: three pages of 595 x 841.5 points give
    // 595 x 2525 pixels.
    resize(int(std::ceil(page.width())), int(std::ceil(page.height() * pages)));
    update();
}

QRectF PDFImageView::rectForPage(int k) const
{
    return QRectF(0, (k - 1) * page.height(), page.width(), page.height());
}

QSize PDFImageView::frameSizeFor(double W, double H) const
{
    if (page.width() <= 0 || page.height() <= 0)
        return QSize(int(W), int(H));
    // For two pages of 400 x 600 and W = 300 this gives 900: an H of 903 is kept, 904 becomes 900.
    const double proportional = std::ceil(page.height() / page.width() * pages * W);
    if (std::fabs(proportional - H) > 3.0)
        H = proportional;
    return QSize(int(W), int(H));
}

void PDFImageView::setFrameSize(double W, double H)
{
    resize(frameSizeFor(W, H));
}

void PDFImageView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRect r = event->rect();
    p.fillRect(r, Qt::white);
    // Reset before the early return, so a view without pages reports 0.
    drawn = 0;
    if (!pdf || pages == 0)
        return;
    // The pages are drawn at the view's width, one under the other.
    const double scale = page.width() > 0 ? width() / page.width() : 1;
    const double ph = page.height() * scale;
    for (int i = 0; i < pages; ++i) {
        const QRectF pr(0, i * ph, width(), ph);
        if (!pr.intersects(r))
            continue;
        const QSize want = pr.size().toSize();
        QImage &img = rendered[size_t(i)];
        // A page not yet drawn has a null image of size 0 x 0, so this also triggers its first
        // rendering; after a width change, pages are re-rendered only as they come into sight.
        if (img.size() != want)
            img = pdf->render(i, want);
        p.drawImage(pr.topLeft(), img);
        ++drawn;
    }
}

namespace {

// Device pixels per point on a printing device.
QSizeF device_scale(const QPagedPaintDevice &device)
{
    // A point is 1/72 inch, so a 144 dpi device gives 2 pixels per point.
    return QSizeF(device.logicalDpiX() / 72.0, device.logicalDpiY() / 72.0);
}

} // namespace

int PDFImageView::printTo(QPagedPaintDevice &device) const
{
    if (!pdf || pages == 0)
        return 0;
    QPainter p;
    if (!p.begin(&device))
        return 0;
    const QSizeF scale = device_scale(device);
    const QRectF target(0, 0, page.width() * scale.width(), page.height() * scale.height());
    for (int i = 0; i < pages; ++i) {
        // The painter already starts on a first page, so only later ones need newPage; if that
        // fails, i is the number of pages already drawn.
        if (i > 0 && !device.newPage())
            return i;
        // Each page rendered at the printer's resolution, so text and lines stay sharp on paper.
        p.drawImage(target, pdf->render(i, target.size().toSize()));
    }
    return pages;
}

DraggableScrollView::DraggableScrollView(QWidget *parent) : QScrollArea(parent)
{
    viewport()->installEventFilter(this);
}

bool DraggableScrollView::canScroll() const
{
    const QWidget *doc = widget();
    if (!doc)
        return false;
    const QSize visible = viewport()->size();
    return doc->height() > visible.height() || doc->width() > visible.width();
}

void DraggableScrollView::updateCursor()
{
    viewport()->setCursor(canScroll() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void DraggableScrollView::resizeEvent(QResizeEvent *event)
{
    // The base class goes first, because it adjusts the scrollers that canScroll's visible size
    // depends on.
    QScrollArea::resizeEvent(event);
    updateCursor();
}

bool DraggableScrollView::eventFilter(QObject *watched, QEvent *event)
{
    // The document's own mouse events reach the viewport too: the document takes none.
    if (watched == viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (e->button() != Qt::LeftButton)
                break;
            dragging = true;
            moved = false;
            start = viewport()->mapTo(this, e->position().toPoint());
            startScroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
            // The drag begins even when nothing can scroll, so moved is still recorded; only the
            // cursor differs.
            if (canScroll())
                viewport()->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        case QEvent::MouseMove: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (!dragging || !(e->buttons() & Qt::LeftButton))
                break;
            // Measured from the press, so the document follows the pointer.
            const QPoint d = start - viewport()->mapTo(this, e->position().toPoint());
            if (std::abs(d.x()) > 1 || std::abs(d.y()) > 1)
                moved = true;
            // With the press at y = 100 and the scroller at 200, moving up to y = 70 sets 230. The
            // scroller limits the value to its range.
            horizontalScrollBar()->setValue(startScroll.x() + d.x());
            verticalScrollBar()->setValue(startScroll.y() + d.y());
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton || !dragging)
                break;
            dragging = false;
            updateCursor();
            return true;
        case QEvent::Resize:
        // Either event can change what is scrollable; it still goes on to the base class.
        case QEvent::LayoutRequest: updateCursor(); break;
        default: break;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

QScrollArea *make_pdf_scroll_view(QWidget *window, const QString &path, int x, int y, int w, int h)
{
    auto *area = new DraggableScrollView(window);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setGeometry(x, y, std::max(w, 1), std::max(h, 1));
    auto *view = new PDFImageView;
    view->resize(std::max(w, 1), std::max(h, 1));
    view->loadFromPath(path);
    // The scroll area takes ownership of the view here, and the window owns the scroll area as its
    // parent.
    area->setWidget(view);
    area->verticalScrollBar()->setValue(0);
    area->show();
    return area;
}

PicView::PicView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PicView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (img.isNull())
        return;
    // Source mode copies the picture's pixels, alpha included, instead of blending them over the
    // white.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Proportions are not kept: a 100 x 100 picture fills a 300 x 200 view.
    p.drawImage(rect(), img);
}
