// Pictures and PDF files open in their own document windows: the picture at its size (and saved as
// JPEG), the PDF with every page one under the other, page 1 at the top.
#include "screens/gl/document_views.h"
#include "shell/DocumentController.h"
#include "shell/documentwindows.h"
#include "shell/printlayout.h"
#include "shell_test_support.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace {

class DocumentViewsTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
    void TearDown() override
    {
        // Closing a window takes its menus (top-level widgets too) with it: guarded pointers first.
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("PicDocument") || w->objectName() == QLatin1String("PdfDocument"))
                windows.append(w);
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
    }
    QMainWindow *window(const char *kind) const
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(kind))
                return qobject_cast<QMainWindow *>(w);
        return nullptr;
    }
    // A PDF of n pages of w x h points, page i filled with a grey of its own.
    QString pdf(const QString &name, int n, double w, double h)
    {
        const QString path = folder.filePath(name);
        QPdfWriter writer(path);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(w, h), QPageSize::Point), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter p(&writer);
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                writer.newPage();
            p.fillRect(QRectF(0, 0, w, h), QColor(40 * i, 40 * i, 40 * i));
        }
        p.end();
        return path;
    }

    // A PDF writer on A4 portrait without margins, at a printer's resolution.
    std::unique_ptr<QPdfWriter> printer(const QString &name)
    {
        auto writer = std::make_unique<QPdfWriter>(folder.filePath(name));
        writer->setResolution(300);
        writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        return writer;
    }
    // The printed file's page n as poppler draws it at 72 dpi (pdftoppm), so one pixel is one point.
    QImage pdfPage(const QString &path, int n)
    {
        const QString prefix = folder.filePath(QStringLiteral("page"));
        QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                                                       QString::number(n), QStringLiteral("-l"), QString::number(n),
                                                       QStringLiteral("-png"), QStringLiteral("-singlefile"), path, prefix});
        return QImage(prefix + QStringLiteral(".png"));
    }

    HeadlessScope scope;
    QTemporaryDir folder;
    NullEngine engine;
    DocumentController documents;
};

} // namespace

TEST_F(DocumentViewsTest, PictureOpensAtItsSizeAndSavesAsJpeg)
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(QColor(200, 20, 20));
    const QString path = folder.filePath(QStringLiteral("pic.png"));
    ASSERT_TRUE(img.save(path));
    EXPECT_EQ(documents.openDocument(path), nullptr);
    EXPECT_TRUE(scope.headless.alerts.empty());
    QMainWindow *w = window("PicDocument");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("pic.png"));
    auto *view = qobject_cast<PicView *>(w->centralWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->img.size(), QSize(40, 30));

    const QString jpg = folder.filePath(QStringLiteral("out.jpg"));
    ASSERT_TRUE(save_picture_document(w, jpg));
    const QImage back(jpg, "JPG");
    ASSERT_EQ(back.size(), QSize(40, 30));
    const QColor c = back.pixelColor(20, 15);
    EXPECT_NEAR(c.red(), 200, 12);
    EXPECT_NEAR(c.green(), 20, 12);

    // A disk that fills while the picture is saved: the save fails and the earlier file stays.
    const QByteArray earlier = readFile(jpg);
    {
        FileSizeLimit full(256);
        ASSERT_TRUE(full.ok());
        EXPECT_FALSE(save_picture_document(w, jpg));
    }
    EXPECT_EQ(readFile(jpg), earlier);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")), QStringList());

    // The same through File > Save As… to a new name: the user is told, and no cut file is left.
    const QString other = folder.filePath(QStringLiteral("other.jpg"));
    QAction *saveAs = nullptr;
    for (QAction *menu : w->menuBar()->actions())
        if (menu->menu())
            for (QAction *a : menu->menu()->actions())
                if (a->text() == QStringLiteral("Save As…"))
                    saveAs = a;
    ASSERT_NE(saveAs, nullptr);
    // Answers the save panel as soon as it is up.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&answer, other] {
        for (QWidget *t : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(t); dialog && dialog->isVisible()) {
                answer.stop();
                dialog->selectFile(other);
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                return;
            }
    });
    answer.start(20);
    {
        FileSizeLimit full(256);
        ASSERT_TRUE(full.ok());
        saveAs->trigger();
    }
    EXPECT_FALSE(QFileInfo::exists(other));
    ASSERT_EQ(scope.headless.alerts.size(), 1u);
    // With the system's words for the failure, as a text document's save gives them.
    EXPECT_EQ(scope.headless.alerts[0].text, QStringLiteral("The document could not be saved: ") + other +
                                                 QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EFBIG)));
}

TEST_F(DocumentViewsTest, PdfShowsEveryPageOneUnderTheOther)
{
    const QString path = pdf(QStringLiteral("three.pdf"), 3, 500, 750);
    EXPECT_EQ(documents.openDocument(path), nullptr);
    EXPECT_TRUE(scope.headless.alerts.empty());
    QMainWindow *w = window("PdfDocument");
    ASSERT_NE(w, nullptr);
    auto *area = qobject_cast<QScrollArea *>(w->centralWidget());
    ASSERT_NE(area, nullptr);
    auto *view = qobject_cast<PDFImageView *>(area->widget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->pageCount(), 3);
    EXPECT_EQ(view->pageSize(), QSizeF(500, 750));
    EXPECT_EQ(view->rectForPage(1), QRectF(0, 0, 500, 750));
    EXPECT_EQ(view->rectForPage(2), QRectF(0, 750, 500, 750));

    // A standalone view keeps the size the file gives it.
    PDFImageView alone;
    alone.loadFromPath(path);
    EXPECT_EQ(alone.size(), QSize(500, 2250));
    // Asked sizes within 3 points of the proportional height stay; others take it.
    EXPECT_EQ(alone.frameSizeFor(250, 1127), QSize(250, 1127));
    EXPECT_EQ(alone.frameSizeFor(250, 1000), QSize(250, 1125));
    // Redrawing the area of page 2 draws page 2 alone, in its own grey (the area lands at the canvas's
    // corner).
    alone.resize(500, 2250);
    QImage canvas(500, 2250, QImage::Format_RGB32);
    canvas.fill(Qt::red);
    alone.render(&canvas, QPoint(), QRegion(0, 800, 500, 100));
    EXPECT_EQ(alone.pagesDrawn(), 1);
    const QColor g = canvas.pixelColor(250, 50);
    EXPECT_NEAR(g.red(), 40, 6);
    EXPECT_NEAR(g.green(), 40, 6);
}

// The PDF window's document follows a left drag of the mouse, from where the press was, under an open
// hand while it can scroll; a drag of 1 pixel or less does not count as moving it.
TEST_F(DocumentViewsTest, PdfDocumentFollowsADrag)
{
    const QString path = pdf(QStringLiteral("drag.pdf"), 3, 500, 750);
    EXPECT_EQ(documents.openDocument(path), nullptr);
    QMainWindow *w = window("PdfDocument");
    ASSERT_NE(w, nullptr);
    auto *area = qobject_cast<DraggableScrollView *>(w->centralWidget());
    ASSERT_NE(area, nullptr);
    w->resize(520, 600);
    QCoreApplication::processEvents();
    ASSERT_TRUE(area->canScroll());
    QWidget *port = area->viewport();
    EXPECT_EQ(port->cursor().shape(), Qt::OpenHandCursor);
    QScrollBar *v = area->verticalScrollBar();
    v->setValue(300);

    struct Case {
        const char *name;
        QPoint from, via, to; // the pointer passes through via first
        int scroll;           // the scroller's value after the drag
        bool moved;
    };
    const Case cases[] = {
        // Only where the pointer is counts, measured from the press.
        {"up 200: the document goes up with the pointer", {100, 400}, {100, 50}, {100, 200}, 500, true},
        {"down 120", {100, 100}, {100, 150}, {100, 220}, 380, true},
        {"one pixel", {100, 100}, {100, 100}, {101, 101}, 379, false},
        {"out and back to the start", {100, 100}, {100, 140}, {100, 100}, 379, true},
    };
    for (const Case &c : cases) {
        QTest::mousePress(port, Qt::LeftButton, {}, c.from);
        QTest::mouseMove(port, c.via);
        QTest::mouseMove(port, c.to);
        QTest::mouseRelease(port, Qt::LeftButton, {}, c.to);
        EXPECT_EQ(v->value(), c.scroll) << c.name;
        EXPECT_EQ(area->dragMoved(), c.moved) << c.name;
    }

    // A document that fits shows the arrow.
    w->resize(520, 2400);
    QCoreApplication::processEvents();
    area->widget()->resize(300, 300);
    w->resize(520, 2300);
    QCoreApplication::processEvents();
    EXPECT_FALSE(area->canScroll());
    EXPECT_EQ(port->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(DocumentViewsTest, UnreadableFilesOpenNoWindow)
{
    const QString bad = folder.filePath(QStringLiteral("bad.pdf"));
    writeFile(bad, "not a pdf");
    EXPECT_EQ(documents.openDocument(bad), nullptr);
    EXPECT_EQ(window("PdfDocument"), nullptr);
    ASSERT_EQ(scope.headless.alerts.size(), 1);

    // A view of a file without pages shows white and fails nothing.
    PDFImageView empty;
    empty.loadFromPath(bad);
    EXPECT_EQ(empty.pageCount(), 0);
    EXPECT_EQ(empty.frameSizeFor(250, 1000), QSize(250, 1000));
}

// A picture prints in the print defaults (A4 here: 451 x 698 points inside margins of 72): at its own
// size in the middle of that space, fitted to its width when wider, down as many pages as it needs when
// taller. Per case, points of a printed page (drawn at 72 dpi, one pixel a point) that show the picture
// and points that stay white paper.
TEST_F(DocumentViewsTest, PicturePrintsAtItsSizeCentredInsideTheMargins)
{
    struct Case {
        QSize size;
        int pages;
        int page; // the page the points are on
        QList<QPoint> inside, outside;
    };
    const Case cases[] = {
        // 97.5 .. 497.5 across, 271 .. 571 down.
        {QSize(400, 300), 1, 1, {{99, 273}, {496, 569}, {297, 421}}, {{95, 421}, {500, 421}, {297, 268}, {297, 574}}},
        // Twice the printable width: 451 x 150 from the left margin, 346 .. 496 down.
        {QSize(902, 300), 1, 1, {{74, 348}, {521, 494}}, {{69, 421}, {526, 421}, {297, 343}, {297, 499}}},
        // 100 x 1500 unscaled, 247.5 .. 347.5 across: 698 + 698 + 104 points down three pages.
        {QSize(100, 1500), 3, 3, {{249, 74}, {346, 174}}, {{245, 100}, {350, 100}, {297, 70}, {297, 178}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size.height());
        QImage img(c.size, QImage::Format_RGB32);
        img.fill(QColor(20, 40, 200));
        const QString path = folder.filePath(QStringLiteral("print%1.png").arg(c.size.height()));
        ASSERT_TRUE(img.save(path));
        ASSERT_EQ(documents.openDocument(path), nullptr);
        QMainWindow *w = window("PicDocument");
        ASSERT_NE(w, nullptr);
        // The window's own size does not matter on paper.
        w->resize(100, 90);
        const QString out = QStringLiteral("picture%1.pdf").arg(c.size.height());
        {
            auto writer = printer(out);
            writer->setPageLayout(print_defaults(writer->pageLayout()));
            EXPECT_EQ(print_document(w, *writer), c.pages);
        }
        delete w;
        const QString file = folder.filePath(out);
        EXPECT_EQ(pdf_page_count(file), c.pages);
        const QImage page = pdfPage(file, c.page);
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(page.size(), QSize(595, 842));
        for (const QPoint &p : c.inside) {
            EXPECT_NEAR(page.pixelColor(p).blue(), 200, 20) << p.x() << "," << p.y();
            EXPECT_NEAR(page.pixelColor(p).red(), 20, 20) << p.x() << "," << p.y();
        }
        for (const QPoint &p : c.outside)
            EXPECT_EQ(page.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();
    }
}

TEST_F(DocumentViewsTest, PdfPrintsOnePagePerPage)
{
    const QString path = pdf(QStringLiteral("three.pdf"), 3, 500, 750);
    ASSERT_EQ(documents.openDocument(path), nullptr);
    QMainWindow *w = window("PdfDocument");
    ASSERT_NE(w, nullptr);
    {
        auto writer = printer(QStringLiteral("printed.pdf"));
        EXPECT_EQ(print_document(w, *writer), 3);
    }
    const QString file = folder.filePath(QStringLiteral("printed.pdf"));
    EXPECT_EQ(pdf_page_count(file), 3);
    // Page 2 in its own grey at its own size from the paper's corner.
    const QImage second = pdfPage(file, 2);
    ASSERT_FALSE(second.isNull());
    EXPECT_NEAR(second.pixelColor(250, 375).red(), 40, 8);
    EXPECT_NEAR(second.pixelColor(495, 745).red(), 40, 8);
    EXPECT_EQ(second.pixelColor(520, 375), QColor(Qt::white));
    EXPECT_EQ(second.pixelColor(250, 770), QColor(Qt::white));

    // A window that holds no document prints nothing.
    QMainWindow plain;
    auto writer = printer(QStringLiteral("nothing.pdf"));
    EXPECT_EQ(print_document(&plain, *writer), 0);
}
