// Text textures: render with QPainter, upload as a rectangle texture, draw one blended quadrilateral.
#include "screens/gl/GLString.h"

#include "platform/Platform.h"

#include <QOpenGLContext>
#include <QPainter>
#include <QPen>
#include <QPointF>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#ifndef GL_TEXTURE_RECTANGLE
// Keeps a text as a picture on the graphics card and redraws it cheaply until something about it
// changes. The setters only store values and set requiresUpdate; the drawing methods test that
// mark and call genTexture, which calls render for the picture and uploads it. render takes its
// size from frameSize, which computes the box on demand. The texture name and the context it was
// made in are kept as a pair, and drawing or deleting it in OpenGL happens only while that same
// context is current.
#define GL_TEXTURE_RECTANGLE 0x84F5
#endif

QPainterPath rounded_rect_path(const QRectF &rect, double radius)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    if (radius <= 0) {
        path.addRect(rect);
        return path;
    }
    // A larger radius would make the corner arcs overlap: a 20 x 6 rectangle with radius 4 gets
    // radius 3.
    radius = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, radius, radius);
    return path;
}

GLString::GLString(const AttributedString &string, const QColor &textColor, const QColor &boxColor,
                   const QColor &borderColor)
    : string_(string), textColor_(textColor), boxColor_(boxColor), borderColor_(borderColor)
{
    // The other constructors delegate to this one, so the texture is made once, after all members
    // have their values.
    genTexture();
}

GLString::GLString(const QString &string, const TextAttributes &attributes, const QColor &textColor,
                   const QColor &boxColor, const QColor &borderColor)
    : GLString(AttributedString(string, attributes), textColor, boxColor, borderColor)
{
}

GLString::GLString(const AttributedString &string)
    : GLString(string, QColor(255, 255, 255), QColor(255, 255, 255, 0), QColor(255, 255, 255, 0))
{
}

GLString::GLString(const QString &string, const TextAttributes &attributes)
    : GLString(AttributedString(string, attributes))
{
}

GLString::~GLString()
{
    deleteTexture();
}

QSizeF GLString::frameSize()
{
    // A size of 0 x 0 marks a dynamic frame as not yet measured. Text of 50.3 x 14 with margins of
    // 4 and 2 gives 59 x 18. A static frame is returned as it was set, even when it is 0 x 0.
    if (!staticFrame_ && frameSize_.width() == 0 && frameSize_.height() == 0) {
        const QSizeF text = string_.size();
        frameSize_ = QSizeF(std::ceil(text.width()) + 2 * marginSize_.width(),
                            std::ceil(text.height()) + 2 * marginSize_.height());
    }
    return frameSize_;
}

void GLString::setString(const AttributedString &string)
{
    string_ = string;
    // Forgets the measured size so that frameSize measures the new text; a static size must
    // survive this.
    if (!staticFrame_)
        frameSize_ = QSizeF(0, 0);
    requiresUpdate = true;
}

void GLString::setString(const QString &string, const TextAttributes &attributes)
{
    setString(AttributedString(string, attributes));
}

void GLString::setTextColor(const QColor &colour)
{
    textColor_ = colour;
    requiresUpdate = true;
}

void GLString::setBoxColor(const QColor &colour)
{
    boxColor_ = colour;
    requiresUpdate = true;
}

void GLString::setBorderColor(const QColor &colour)
{
    borderColor_ = colour;
    requiresUpdate = true;
}

void GLString::setMargins(QSizeF size)
{
    marginSize_ = size;
    if (!staticFrame_)
        frameSize_ = QSizeF(0, 0);
    requiresUpdate = true;
}

void GLString::setAntialias(bool on)
{
    antialias_ = on;
    requiresUpdate = true;
}

void GLString::useStaticFrame(QSizeF size)
{
    frameSize_ = size;
    staticFrame_ = true;
    requiresUpdate = true;
}

void GLString::useDynamicFrame()
{
    if (!staticFrame_)
        return;
    staticFrame_ = false;
    frameSize_ = QSizeF(0, 0);
    requiresUpdate = true;
}

QImage GLString::render()
{
    const QSizeF fs = frameSize();
    // At least one pixel each way, since a QImage of zero width or height is null and could not be
    // painted on.
    const int w = std::max(1, int(std::ceil(fs.width()))), h = std::max(1, int(std::ceil(fs.height())));
    QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, antialias_);
    p.setRenderHint(QPainter::TextAntialiasing, antialias_);
    // The inset of half a pixel centres the 1-pixel border on whole pixels: in a width of 100 the
    // line runs from 0.5 to 99.5 and fills columns 0 and 99 without being cut off.
    const QPainterPath box = rounded_rect_path(QRectF(0, 0, w, h).adjusted(0.5, 0.5, -0.5, -0.5), cRadius);
    if (boxColor_.alpha() != 0)
        p.fillPath(box, boxColor_);
    if (borderColor_.alpha() != 0) {
        p.setPen(QPen(borderColor_, 1));
        p.drawPath(box);
    }
    // drawAtPoint uses the painter's pen, so this has to follow the border, which sets its own.
    p.setPen(textColor_);
    // The text's origin is its lower-left corner at the margins: it stands on the bottom margin, so a
    // static frame taller than the text leaves the room above it.
    const double textHeight = std::ceil(string_.size().height());
    // With a height of 18, a bottom margin of 2 and text 14 high, the text starts at 2; in a
    // static frame 40 high it starts at 24.
    string_.drawAtPoint(p, QPointF(marginSize_.width(), double(h) - marginSize_.height() - textHeight));
    p.end();
    return img;
}

void GLString::genTexture()
{
    // Kept before texSize_ is overwritten, to tell below whether the existing storage still fits.
    const QSizeF previous = texSize_;
    const QImage img = render();
    texSize_ = QSizeF(img.width(), img.height());
    requiresUpdate = false;
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    // A texture name means something only in the context it was made in.
    if (texName_ && ctx != cgl_ctx)
        deleteTexture();
    // Set only after the check above: deleteTexture compares cgl_ctx with the current context, so
    // a name from another context is just forgotten and no texture of this one is deleted by
    // mistake.
    cgl_ctx = ctx;
    if (!ctx) {
        platform::current().log(QStringLiteral("StringTexture -genTexture: Failure to get current OpenGL context\n"));
        return;
    }
    // Restores the caller's texture binding at the end. The glPixelStorei settings are not covered
    // by it and stay changed.
    glPushAttrib(GL_TEXTURE_BIT);
    // A texture of unchanged size takes the new picture in place; a name just made has no picture yet,
    // whatever size an earlier attempt without a context noted.
    const bool inPlace = texName_ != 0 && texSize_ == previous;
    if (texName_ == 0) {
        GLuint name = 0;
        glGenTextures(1, &name);
        texName_ = name;
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, texName_);
    // The picture has 4 bytes a pixel and no padding between rows, so rows are read back to back;
    // a row length left over from other code would skew the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (inPlace) {
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, img.width(), img.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                        img.constBits());
    } else {
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, img.width(), img.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     img.constBits());
    }
    glPopAttrib();
}

void GLString::deleteTexture()
{
    // The texture belongs to the context it was made in: only deleted while that context is current
    // (a context that is gone took its textures with it).
    if (texName_ && cgl_ctx && QOpenGLContext::currentContext() == cgl_ctx) {
        GLuint name = texName_;
        glDeleteTextures(1, &name);
    }
    // Also cleared when nothing was deleted, so that the next genTexture makes a fresh name.
    texName_ = 0;
    cgl_ctx = nullptr;
}

void GLString::drawAtPoint(double x, double y)
{
    // Needed before texSize_ is read below, or the quadrilateral would have the size of the old
    // text.
    if (requiresUpdate)
        genTexture();
    drawWithBounds(QRectF(x, y, texSize_.width(), texSize_.height()));
}

void GLString::drawWithBounds(const QRectF &b)
{
    if (requiresUpdate)
        genTexture();
    // Drawn only in the context that holds the texture.
    if (texName_ == 0 || QOpenGLContext::currentContext() != cgl_ctx)
        return;
    const double W = texSize_.width(), H = texSize_.height();
    // Covers what is changed below: the enabled states, the texture binding and environment, and
    // the blend function.
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // The picture's colours are already multiplied by alpha; GL_SRC_ALPHA here would darken soft
    // edges a second time.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_RECTANGLE);
    glBindTexture(GL_TEXTURE_RECTANGLE, texName_);
    // Takes the texture's colours as they are, so the current OpenGL colour does not tint the
    // text.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    // Rectangle textures are addressed in pixels, hence W and H rather than 1. The picture's top
    // row goes to b.y(), so the text stands upright where y grows downwards.
    glTexCoord2d(0, 0);
    glVertex2d(b.x(), b.y());
    glTexCoord2d(0, H);
    glVertex2d(b.x(), b.y() + b.height());
    glTexCoord2d(W, H);
    glVertex2d(b.x() + b.width(), b.y() + b.height());
    glTexCoord2d(W, 0);
    glVertex2d(b.x() + b.width(), b.y());
    glEnd();
    glPopAttrib();
}
