// Where printed documents go on the paper: the print defaults and the pages of a picture.
#include "shell/printlayout.h"

#include <gtest/gtest.h>

#include <QPageLayout>
#include <QPageSize>

namespace {

void expectRect(const QRectF &got, const QRectF &want, const char *what)
{
    EXPECT_NEAR(got.x(), want.x(), 1e-6) << what;
    EXPECT_NEAR(got.y(), want.y(), 1e-6) << what;
    EXPECT_NEAR(got.width(), want.width(), 1e-6) << what;
    EXPECT_NEAR(got.height(), want.height(), 1e-6) << what;
}

} // namespace

TEST(PrintLayoutTest, DefaultsAreAnInchOfMarginOnTheGivenPaper)
{
    for (const QPageSize::PageSizeId paper : {QPageSize::A4, QPageSize::Letter}) {
        // A printer's page with its own small margins and a minimum above zero.
        const QPageLayout printer(QPageSize(paper), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                  QPageLayout::Millimeter, QMarginsF(5, 5, 5, 5));
        const QPageLayout layout = print_defaults(printer);
        EXPECT_EQ(layout.pageSize().id(), paper);
        EXPECT_EQ(layout.orientation(), QPageLayout::Portrait);
        EXPECT_EQ(layout.units(), QPageLayout::Point);
        EXPECT_EQ(layout.margins(), QMarginsF(72, 72, 72, 72));
        const QRectF full = layout.fullRect(QPageLayout::Point);
        const QRectF body = layout.paintRect(QPageLayout::Point);
        EXPECT_NEAR(body.width(), full.width() - 144, 0.5);
        EXPECT_NEAR(body.height(), full.height() - 144, 0.5);
    }
}

// A table of pictures in the printable area of A4 inside the default margins (451 x 698 points).
TEST(PrintLayoutTest, PicturesAtTheirSizeCentredFittedToTheWidthPagedDown)
{
    const QSizeF area(451, 698);
    struct Page {
        QRectF source, target;
    };
    struct Case {
        const char *name;
        QSizeF picture;
        QList<Page> pages;
    };
    const QList<Case> cases = {
        {"small, centred both ways", QSizeF(200, 100), {{QRectF(0, 0, 200, 100), QRectF(125.5, 299, 200, 100)}}},
        {"exactly the area", area, {{QRectF(QPointF(0, 0), area), QRectF(QPointF(0, 0), area)}}},
        // Twice the width: half the size, still centred down the page.
        {"wider: fitted", QSizeF(902, 300), {{QRectF(0, 0, 902, 300), QRectF(0, 274, 451, 150)}}},
        // Narrow and tall: unscaled, centred across, a page's height on each page, the rest at the top of
        // the last one.
        {"taller: paged",
         QSizeF(100, 1500),
         {{QRectF(0, 0, 100, 698), QRectF(175.5, 0, 100, 698)},
          {QRectF(0, 698, 100, 698), QRectF(175.5, 0, 100, 698)},
          {QRectF(0, 1396, 100, 104), QRectF(175.5, 0, 100, 104)}}},
        // Wider and taller: fitted to the width first (scale 1/2), then paged: 2 * 698 picture rows a page.
        {"wider and taller", QSizeF(902, 2000),
         {{QRectF(0, 0, 902, 1396), QRectF(0, 0, 451, 698)}, {QRectF(0, 1396, 902, 604), QRectF(0, 0, 451, 302)}}},
        {"no picture", QSizeF(0, 0), {}},
    };
    for (const Case &c : cases) {
        const QList<PicturePage> pages = picture_pages(c.picture, area);
        ASSERT_EQ(pages.size(), c.pages.size()) << c.name;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            expectRect(pages[i].source, c.pages[i].source, c.name);
            expectRect(pages[i].target, c.pages[i].target, c.name);
        }
    }
    // Paper with no room inside its margins prints nothing.
    EXPECT_TRUE(picture_pages(QSizeF(200, 100), QSizeF(0, 698)).isEmpty());
    EXPECT_TRUE(picture_pages(QSizeF(200, 100), QSizeF(451, 0.5)).isEmpty());
}
