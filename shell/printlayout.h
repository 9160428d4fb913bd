// How documents go onto paper: the page layout every document starts from, the editor's text laid out
// anew for the page, and where a picture window's picture goes on the pages.
#pragma once

#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>

class QImage;
class QPagedPaintDevice;
class QTextDocument;

// The print defaults: the given paper with a margin of 72 points on every side (and no printer minimum
// above it). What goes on the paper is fitted to the printable width and centred on the page.
QPageLayout print_defaults(const QPageLayout &paper);

// Prints the text on the device in the device's page layout: each line as the editor shows it (a tab
// advances to the editor's next tab stop, as wide on paper as on the screen), wrapped to the printable
// width (at a blank where there is one, anywhere in a word wider than the page), so no character falls
// off the paper, on as many pages as the text needs, each page ending with the last line that fits whole.
// The number of pages printed; 0 when the device cannot be painted on.
int print_text(const QTextDocument &text, QPagedPaintDevice &device);

// One printed page of a picture: the part of the picture (in its pixels) and where it goes (in points
// from the corner of the printable area).
struct PicturePage {
    QRectF source;
    QRectF target;
};
// The pages of a picture of the given size (one pixel is one point) in a printable area of the given
// size: unscaled when it fits the printable width, else scaled down to that width; centred across, and
// down as well when it fits one page; taller pictures go on as many pages as they need, from the top.
// None when the printable area is empty.
QList<PicturePage> picture_pages(const QSizeF &picture, const QSizeF &printable);
// Prints the picture on the device by picture_pages; the number of pages printed.
int print_picture(const QImage &picture, QPagedPaintDevice &device);
