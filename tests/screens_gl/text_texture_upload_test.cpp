// The text texture in a real OpenGL context (Mesa under the X server): the texture read back from the
// context holds the picture the text makes, after each change, in place while the size stays and anew
// when it changes; a texture first attempted without a context is made whole once a context is there.
#include "screens/gl/GLString.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#ifndef GL_TEXTURE_RECTANGLE
#define GL_TEXTURE_RECTANGLE 0x84F5
#endif

namespace {

// The texture's size and pixels as the context holds them (RGBA, top row first).
QImage read_texture(uint32_t name)
{
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_HEIGHT, &h);
    if (w <= 0 || h <= 0)
        return QImage();
    QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    return img;
}

TextAttributes helvetica(int pixels)
{
    QFont f(QStringLiteral("Helvetica"));
    f.setPixelSize(pixels);
    return TextAttributes{f};
}

TEST(TextTextureUpload, TheContextHoldsThePictureAfterEachChange)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display with GLX (run under xvfb-run)";
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "screens_gl_tests";
        static char *argv[] = {name, nullptr};
        new QGuiApplication(argc, argv); // lives as long as the process: other tests may need it too
    }
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setVersion(2, 1);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    QOffscreenSurface surface;
    surface.setFormat(f);
    surface.create();
    QOpenGLContext ctx;
    ctx.setFormat(f);
    ASSERT_TRUE(ctx.create());
    const TextAttributes a = helvetica(20);

    // First made without a context: no texture; once a context is current, a change makes a whole one
    // (there is nothing yet to replace in place, though the size is the one noted before).
    GLString s(QStringLiteral("Hello"), a, Qt::white, Qt::transparent, Qt::transparent);
    EXPECT_EQ(s.texName(), 0u);
    ASSERT_TRUE(ctx.makeCurrent(&surface));
    s.drawAtPoint(0, 0);
    EXPECT_EQ(s.texName(), 0u) << "not marked: no second attempt";
    s.setTextColor(Qt::red);
    s.drawAtPoint(0, 0);
    const uint32_t name = s.texName();
    ASSERT_NE(name, 0u);
    EXPECT_EQ(read_texture(name), s.render());

    struct Step {
        const char *what;
        void (*change)(GLString &);
        bool sameSize;
    };
    const Step steps[] = {
        {"text colour", [](GLString &t) { t.setTextColor(Qt::yellow); }, true},
        {"box colour", [](GLString &t) { t.setBoxColor(Qt::blue); }, true},
        {"border colour", [](GLString &t) { t.setBorderColor(Qt::green); }, true},
        {"antialias off", [](GLString &t) { t.setAntialias(false); }, true},
        {"longer text", [](GLString &t) { t.setString(QStringLiteral("Hello, wide world"), helvetica(20)); }, false},
        {"margins", [](GLString &t) { t.setMargins(QSizeF(10, 8)); }, false},
        {"static frame", [](GLString &t) { t.useStaticFrame(QSizeF(300, 90)); }, false},
        {"text in a static frame", [](GLString &t) { t.setString(QStringLiteral("Hi"), helvetica(20)); }, true},
        {"dynamic frame", [](GLString &t) { t.useDynamicFrame(); }, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const QImage before = read_texture(s.texName());
        step.change(s);
        s.drawAtPoint(0, 0);
        EXPECT_EQ(s.texName(), name) << "one texture name throughout";
        const QImage now = read_texture(s.texName());
        EXPECT_EQ(now, s.render());
        EXPECT_EQ(now.size(), s.texSize().toSize());
        EXPECT_EQ(now.size() == before.size(), step.sameSize);
        EXPECT_NE(now, before);
    }
    s.deleteTexture();
    EXPECT_EQ(s.texName(), 0u);
    EXPECT_EQ(glIsTexture(name), GL_FALSE);
    ctx.doneCurrent();
}

} // namespace
