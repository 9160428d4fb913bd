// Page layout of printed documents: the print defaults, text for the page, pictures on the pages.
#include "shell/printlayout.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QMarginsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPointF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
constexpr double DEFAULT_MARGIN = 72; // points
} // namespace

QPageLayout print_defaults(const QPageLayout &paper)
{
    QPageLayout layout = paper;
    layout.setUnits(QPageLayout::Point);
    layout.setMinimumMargins(QMarginsF(0, 0, 0, 0));
    layout.setMargins(QMarginsF(DEFAULT_MARGIN, DEFAULT_MARGIN, DEFAULT_MARGIN, DEFAULT_MARGIN));
    return layout;
}

int print_text(const QTextDocument &text, QPagedPaintDevice &device)
{
    QPainter p;
    if (!p.begin(&device))
        return 0;
    // A copy of the text laid out on the device at the printable width, fonts at the printer's
    // resolution. The editor shows each line unwrapped; on paper a line wider than the page goes on in the
    // next line instead of being cut at the margin.
    const std::unique_ptr<QTextDocument> copy(text.clone());
    copy->documentLayout()->setPaintDevice(&device);
    copy->setDocumentMargin(0);
    QTextOption option = copy->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The tab stops stay the editor's, in screen pixels: the layout scales them to the device itself (by
    // the device's resolution over the screen's), so on paper they keep their width. Scaling them here as
    // well would put each stop past the page's width, and every tab would begin a new line.
    copy->setDefaultTextOption(option);
    const QSizeF body = device.pageLayout().paintRectPixels(device.logicalDpiX()).size();
    copy->setTextWidth(body.width());
    copy->size(); // lays the text out
    // Line by line down the pages: a page ends with the last line that fits whole, and every line is drawn
    // on one page only. The painter starts at the printable area's corner, so the page layout's margins
    // are the only ones.
    p.setClipRect(QRectF(QPointF(0, 0), body));
    p.setPen(Qt::black);
    double pageTop = 0;
    int pages = 1;
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const double top = layout->position().y() + line.y();
            if (top + line.height() - pageTop > body.height() && top > pageTop) {
                if (!device.newPage())
                    return pages;
                ++pages;
                pageTop = top;
            }
            line.draw(&p, layout->position() - QPointF(0, pageTop));
        }
    }
    return pages;
}

QList<PicturePage> picture_pages(const QSizeF &picture, const QSizeF &printable)
{
    if (printable.width() < 1 || printable.height() < 1 || picture.isEmpty())
        return {};
    // Horizontally the picture fits the page ("fit" pagination): never wider than the printable area.
    const double scale = std::min(1.0, printable.width() / picture.width());
    const QSizeF shown = picture * scale;
    const double left = (printable.width() - shown.width()) / 2;
    if (shown.height() <= printable.height())
        return {{QRectF(QPointF(0, 0), picture),
                 QRectF(QPointF(left, (printable.height() - shown.height()) / 2), shown)}};
    // Down the pages: a page's height of the picture on each, the rest on the last.
    const double perPage = printable.height() / scale; // picture pixels on one page
    const int count = int(std::ceil(picture.height() / perPage));
    QList<PicturePage> pages;
    for (int i = 0; i < count; ++i) {
        const double top = i * perPage;
        const double rows = std::min(perPage, picture.height() - top);
        if (rows <= 0)
            break;
        pages.append({QRectF(0, top, picture.width(), rows), QRectF(left, 0, shown.width(), rows * scale)});
    }
    return pages;
}

int print_picture(const QImage &picture, QPagedPaintDevice &device)
{
    if (picture.isNull())
        return 0;
    const QList<PicturePage> pages =
        picture_pages(picture.size(), device.pageLayout().paintRect(QPageLayout::Point).size());
    if (pages.isEmpty())
        return 0;
    QPainter p;
    if (!p.begin(&device))
        return 0;
    // Points to device pixels.
    p.scale(device.logicalDpiX() / 72.0, device.logicalDpiY() / 72.0);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    int printed = 0;
    for (const PicturePage &page : pages) {
        if (printed > 0 && !device.newPage())
            return printed;
        p.drawImage(page.target, picture, page.source);
        ++printed;
    }
    return printed;
}
