// The text textures of the OpenGL screen without OpenGL: the picture a text makes (its size, the text's
// colour, the box and the border, the margins, a static frame and a dynamic one, antialiasing) after each
// change, and which changes make the texture again at the next drawing. The upload itself is tested under
// an X server with GLX (screens_gl).
#include "platform/HeadlessPlatform.h"
#include "screens/gl/GLString.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

TextAttributes helvetica(int pixels)
{
    QFont f(QStringLiteral("Helvetica"));
    f.setPixelSize(pixels);
    return TextAttributes{f};
}

// The text's own room as the texture measures it, in whole pixels.
QSize text_room(const QString &text, const TextAttributes &a)
{
    const QSizeF s = AttributedString(text, a).size();
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

// The rectangle of every pixel that is not fully transparent.
QRect ink(const QImage &img)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0)
                r |= QRect(x, y, 1, 1);
    return r;
}

// Whether some pixel is (unpremultiplied) close to the colour and nearly opaque.
bool has_colour(const QImage &img, QColor want)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - want.red()) < 24 && std::abs(c.green() - want.green()) < 24 &&
                std::abs(c.blue() - want.blue()) < 24)
                return true;
        }
    return false;
}

// How many pixels are neither transparent nor opaque.
int partly_covered(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) != 0 && qAlpha(img.pixel(x, y)) != 255;
    return n;
}

class TextTexture : public ::testing::Test {
protected:
    void SetUp() override { platform::install(&headless); }
    void TearDown() override { platform::install(nullptr); }
    // Each attempt to make a texture without an OpenGL context writes one log line.
    qsizetype attempts() const { return headless.logLines.size(); }
    platform::HeadlessPlatform headless;
};

const QString NO_CONTEXT = QStringLiteral("StringTexture -genTexture: Failure to get current OpenGL context\n");

TEST_F(TextTexture, DefaultsAndTheFirstTexture)
{
    const TextAttributes a = helvetica(20);
    GLString s(QStringLiteral("Hello"), a);
    EXPECT_EQ(s.textColor(), QColor(255, 255, 255));
    EXPECT_EQ(s.boxColor().alpha(), 0);
    EXPECT_EQ(s.borderColor().alpha(), 0);
    EXPECT_EQ(s.marginSize(), QSizeF(4, 2));
    EXPECT_TRUE(s.antialias());
    EXPECT_FALSE(s.staticFrame());
    // Made at once: without a context only the log line, no texture name, but the size of the picture.
    ASSERT_EQ(attempts(), 1);
    EXPECT_EQ(headless.logLines.at(0), NO_CONTEXT);
    EXPECT_EQ(s.texName(), 0u);
    const QSize room = text_room(QStringLiteral("Hello"), a);
    EXPECT_EQ(s.frameSize(), QSizeF(room.width() + 8, room.height() + 4));
    EXPECT_EQ(s.texSize(), s.frameSize());
    // Drawing without a texture does nothing and does not try again.
    s.drawAtPoint(10, 10);
    EXPECT_EQ(attempts(), 1);

    // Without box and border only the text is drawn, in opaque white, inside the margins.
    const QImage img = s.render();
    EXPECT_EQ(img.size(), s.texSize().toSize());
    const QRect r = ink(img);
    ASSERT_FALSE(r.isEmpty());
    EXPECT_GE(r.left(), 3);
    EXPECT_GE(r.top(), 1);
    EXPECT_LE(r.bottom(), img.height() - 2);
    EXPECT_TRUE(has_colour(img, Qt::white));

    // The other constructors keep the colours they are given.
    const GLString boxed(AttributedString(QStringLiteral("Hi"), a), Qt::red, Qt::blue, Qt::green);
    EXPECT_EQ(boxed.textColor(), QColor(Qt::red));
    EXPECT_EQ(boxed.boxColor(), QColor(Qt::blue));
    EXPECT_EQ(boxed.borderColor(), QColor(Qt::green));
    const GLString plain{AttributedString(QStringLiteral("Hi"), a)};
    EXPECT_EQ(plain.textColor(), QColor(255, 255, 255));
    EXPECT_EQ(plain.boxColor().alpha(), 0);
}

// Every change but a dynamic frame asked for while the frame is already dynamic makes the texture again
// at the next drawing, once.
TEST_F(TextTexture, ChangesMarkTheTextureForTheNextDrawing)
{
    const TextAttributes a = helvetica(16);
    struct Case {
        const char *name;
        std::function<void(GLString &)> change;
        bool remakes;
    };
    const Case cases[] = {
        {"setString", [](GLString &s) { s.setString(AttributedString(QStringLiteral("new"), helvetica(16))); }, true},
        {"setString with attributes", [](GLString &s) { s.setString(QStringLiteral("new"), helvetica(30)); }, true},
        {"setTextColor", [](GLString &s) { s.setTextColor(Qt::red); }, true},
        {"setBoxColor", [](GLString &s) { s.setBoxColor(Qt::blue); }, true},
        {"setBorderColor", [](GLString &s) { s.setBorderColor(Qt::green); }, true},
        {"setMargins", [](GLString &s) { s.setMargins(QSizeF(10, 10)); }, true},
        {"setAntialias", [](GLString &s) { s.setAntialias(false); }, true},
        {"useStaticFrame", [](GLString &s) { s.useStaticFrame(QSizeF(100, 40)); }, true},
        {"useDynamicFrame after a static one",
         [](GLString &s) {
             s.useStaticFrame(QSizeF(100, 40));
             s.useDynamicFrame();
         },
         true},
        {"useDynamicFrame while dynamic", [](GLString &s) { s.useDynamicFrame(); }, false},
        {"readers",
         [](GLString &s) {
             (void)s.frameSize();
             (void)s.texSize();
             (void)s.textColor();
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GLString s(QStringLiteral("Text"), a, Qt::white, Qt::transparent, Qt::transparent);
        s.drawAtPoint(0, 0);
        const qsizetype before = attempts();
        c.change(s);
        s.drawWithBounds(QRectF(0, 0, 10, 10));
        EXPECT_EQ(attempts(), before + (c.remakes ? 1 : 0));
        s.drawAtPoint(0, 0);
        EXPECT_EQ(attempts(), before + (c.remakes ? 1 : 0)) << "made again without a change";
    }
}

// What each change does to the picture, made again after it.
TEST_F(TextTexture, EachChangeShowsInThePicture)
{
    const TextAttributes a = helvetica(20);
    GLString s(QStringLiteral("Hi"), a, Qt::white, Qt::transparent, Qt::transparent);
    const QSize hi = text_room(QStringLiteral("Hi"), a);
    EXPECT_EQ(s.texSize(), QSizeF(hi.width() + 8, hi.height() + 4));

    // A longer text: a wider box and texture.
    s.setString(QStringLiteral("Hi there, world"), a);
    s.drawAtPoint(0, 0);
    const QSize longer = text_room(QStringLiteral("Hi there, world"), a);
    ASSERT_GT(longer.width(), hi.width());
    EXPECT_EQ(s.texSize(), QSizeF(longer.width() + 8, longer.height() + 4));
    // Two lines: twice the line spacing.
    const TextAttributes big = helvetica(30);
    s.setString(AttributedString(QStringLiteral("one\ntwo"), big));
    s.drawAtPoint(0, 0);
    EXPECT_EQ(s.texSize().height(), std::ceil(2 * QFontMetricsF(big.font).lineSpacing()) + 4);
    s.setString(QStringLiteral("Hi"), a);
    s.drawAtPoint(0, 0);
    EXPECT_EQ(s.texSize(), QSizeF(hi.width() + 8, hi.height() + 4));

    // The text colour.
    s.setTextColor(Qt::red);
    s.drawAtPoint(0, 0);
    QImage img = s.render();
    EXPECT_TRUE(has_colour(img, Qt::red));
    EXPECT_FALSE(has_colour(img, Qt::white));

    // The box fills the picture but its rounded corners; the border runs along its edge.
    s.setBoxColor(Qt::blue);
    s.drawAtPoint(0, 0);
    img = s.render();
    const int w = img.width(), h = img.height();
    EXPECT_EQ(img.pixelColor(w - 2, h / 2), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(1, h - 2).alpha() < 255, true) << "rounded corner";
    s.setBorderColor(Qt::green);
    s.drawAtPoint(0, 0);
    img = s.render();
    EXPECT_EQ(img.pixelColor(w - 1, h / 2), QColor(Qt::green));
    EXPECT_EQ(img.pixelColor(w / 2, 0), QColor(Qt::green));
    EXPECT_EQ(img.pixelColor(w - 3, h / 2), QColor(Qt::blue));
    EXPECT_TRUE(has_colour(img, Qt::red));
    s.setBoxColor(Qt::transparent);
    s.setBorderColor(Qt::transparent);

    // Wider margins: a bigger box, the text inside them.
    s.setMargins(QSizeF(12, 9));
    s.drawAtPoint(0, 0);
    EXPECT_EQ(s.texSize(), QSizeF(hi.width() + 24, hi.height() + 18));
    QRect r = ink(s.render());
    EXPECT_GE(r.left(), 11);
    EXPECT_GE(r.top(), 8);
    EXPECT_LE(r.bottom(), int(s.texSize().height()) - 9);
    s.setMargins(QSizeF(4, 2));

    // A static frame keeps its size whatever the text; the text stands on its bottom margin.
    s.useStaticFrame(QSizeF(200, 80));
    s.drawAtPoint(0, 0);
    EXPECT_TRUE(s.staticFrame());
    EXPECT_EQ(s.texSize(), QSizeF(200, 80));
    r = ink(s.render());
    EXPECT_GE(r.top(), 80 - 2 - hi.height() - 1);
    EXPECT_LE(r.bottom(), 80 - 2);
    s.setString(QStringLiteral("Hi there, world"), a);
    s.setMargins(QSizeF(6, 6));
    s.drawAtPoint(0, 0);
    EXPECT_EQ(s.texSize(), QSizeF(200, 80));
    // Back to a dynamic frame: the box follows the text and margins again.
    s.useDynamicFrame();
    s.drawAtPoint(0, 0);
    EXPECT_FALSE(s.staticFrame());
    EXPECT_EQ(s.texSize(), QSizeF(longer.width() + 12, longer.height() + 12));
    s.setMargins(QSizeF(4, 2));

    // Antialiased text has edge pixels partly covered; without antialiasing every pixel is all or nothing.
    s.drawAtPoint(0, 0);
    EXPECT_GT(partly_covered(s.render()), 0);
    s.setAntialias(false);
    s.drawAtPoint(0, 0);
    EXPECT_FALSE(s.antialias());
    img = s.render();
    EXPECT_EQ(partly_covered(img), 0);
    EXPECT_TRUE(has_colour(img, Qt::red));
    s.setAntialias(true);
    s.drawAtPoint(0, 0);
    EXPECT_GT(partly_covered(s.render()), 0);
}

TEST(RoundedRect, RadiusRules)
{
    // Held to half the smaller side: a 20 x 10 rectangle with radius 8 uses 5.
    EXPECT_EQ(rounded_rect_path(QRectF(0, 0, 20, 10), 8), rounded_rect_path(QRectF(0, 0, 20, 10), 5));
    EXPECT_NE(rounded_rect_path(QRectF(0, 0, 20, 10), 4), rounded_rect_path(QRectF(0, 0, 20, 10), 5));
    // A radius of 0 or less: square corners.
    QPainterPath square;
    square.addRect(QRectF(0, 0, 20, 10));
    EXPECT_EQ(rounded_rect_path(QRectF(0, 0, 20, 10), 0), square);
    EXPECT_EQ(rounded_rect_path(QRectF(0, 0, 20, 10), -3), square);
    EXPECT_TRUE(rounded_rect_path(QRectF(5, 5, 0, 10), 4).isEmpty());
}

} // namespace
