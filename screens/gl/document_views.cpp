// The PDF view and the picture view.
#include "screens/gl/document_views.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

PDFImageView::PDFImageView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PDFImageView::~PDFImageView() = default;

void PDFImageView::loadFromPath(const QString &path)
{
    pdf = std::make_unique<QPdfDocument>();
    rendered.clear();
    page = QSizeF(0, 0);
    pages = 0;
    if (pdf->load(path) == QPdfDocument::Error::None && pdf->pageCount() > 0) {
        pages = pdf->pageCount();
        // Every page takes the size of the first.
        page = pdf->pagePointSize(0);
    }
    rendered.resize(size_t(pages));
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
        if (img.size() != want)
            img = pdf->render(i, want);
        p.drawImage(pr.topLeft(), img);
        ++drawn;
    }
}

QScrollArea *make_pdf_scroll_view(QWidget *window, const QString &path, int x, int y, int w, int h)
{
    auto *area = new QScrollArea(window);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setGeometry(x, y, std::max(w, 1), std::max(h, 1));
    auto *view = new PDFImageView;
    view->resize(std::max(w, 1), std::max(h, 1));
    view->loadFromPath(path);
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
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), img);
}
