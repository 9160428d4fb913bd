// Views that show documents rather than the live script screen: the PDF view (every page of a PDF file
// one under the other, one point a pixel, inside a scroll area) and the picture view (one picture scaled
// into the view). The PDF view sits in a script screen (WINDOW with flags 1) and in the workbench's PDF
// document windows; the picture view in its picture document windows.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QScrollArea>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <vector>

class QPagedPaintDevice;

namespace pdf_module {
class Document;
}

class PDFImageView : public QWidget {
    Q_OBJECT
public:
    explicit PDFImageView(QWidget *parent = nullptr);
    ~PDFImageView() override;

    // Loads the file and sizes the view to all its pages; a file that is no readable PDF leaves the view
    // without pages (it then shows white).
    void loadFromPath(const QString &path);
    int pageCount() const { return pages; }
    QSizeF pageSize() const { return page; }
    // The rectangle of page k (1-based) in the view, page 1 at the top.
    QRectF rectForPage(int k) const;
    // The size the view takes when asked for W x H: the height that keeps the pages' proportions at W,
    // unless the asked height is within 3 points of it.
    QSize frameSizeFor(double W, double H) const;
    void setFrameSize(double W, double H);
    // How many pages the last paint drew (a paint draws only the pages that meet its area).
    int pagesDrawn() const { return drawn; }
    // Prints one PDF page per printed page, each at its own size in points from the corner of the
    // printable area; the number of pages printed (0 without pages or when the device cannot be painted).
    int printTo(QPagedPaintDevice &device) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<pdf_module::Document> pdf; // from the PDF module (screens/gl/pdf_module.h)
    QSizeF page{0, 0};
    int pages = 0;
    int drawn = 0;
    std::vector<QImage> rendered; // each page at the size it was last drawn
};

// A scroll area whose document the mouse drags: a left press on the document and a drag move it with
// the pointer (measured from where the press was), under an open-hand cursor while there is anything to
// scroll. The PDF views sit in one.
class DraggableScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit DraggableScrollView(QWidget *parent = nullptr);
    // Whether the document is taller (or else wider) than the visible part.
    bool canScroll() const;
    // Whether the last drag moved the document by more than 1 pixel in x or y at any time.
    bool dragMoved() const { return moved; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateCursor();

    bool dragging = false, moved = false;
    QPoint start;       // the press, in the scroll view's coordinates
    QPoint startScroll; // the scrollers' values at the press
};

// A scroll area with a vertical scroller holding a PDF view of the file, placed at (x, y, w, h) of a
// window (y down).
QScrollArea *make_pdf_scroll_view(QWidget *window, const QString &path, int x, int y, int w, int h);

// The picture view: draws its picture scaled into the whole view; nothing without a picture.
class PicView : public QWidget {
    Q_OBJECT
public:
    explicit PicView(QWidget *parent = nullptr);
    QImage img;
    int16_t picbuf = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
};
