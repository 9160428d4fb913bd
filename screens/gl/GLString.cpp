// Text textures: render with QPainter, upload as a rectangle texture, draw one blended quadrilateral.
#include "screens/gl/GLString.h"

#include "platform/Platform.h"

#include <QFontMetricsF>
#include <QOpenGLContext>
#include <QPainter>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#ifndef GL_TEXTURE_RECTANGLE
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
    radius = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, radius, radius);
    return path;
}

GLString::GLString(const QString &text, const QFont &f, const QColor &tc, const QColor &bc, const QColor &fc)
    : string(text), font(f), textColor(tc), boxColor(bc), borderColor(fc)
{
    genTexture();
}

GLString::~GLString()
{
    deleteTexture();
}

QSizeF GLString::frameSize()
{
    if (!staticFrame && frame.width() == 0 && frame.height() == 0) {
        const QFontMetricsF m(font);
        const QStringList lines = string.split(u'\n');
        double w = 0;
        for (const QString &l : lines)
            w = std::max(w, m.horizontalAdvance(l));
        const double h = m.lineSpacing() * double(lines.size());
        frame = QSizeF(std::ceil(w) + 2 * marginSize.width(), std::ceil(h) + 2 * marginSize.height());
    }
    return frame;
}

void GLString::useStaticFrame(QSizeF s)
{
    frame = s;
    staticFrame = true;
    requiresUpdate = true;
}

void GLString::setMargins(QSizeF s)
{
    marginSize = s;
    if (!staticFrame)
        frame = QSizeF(0, 0);
    requiresUpdate = true;
}

QImage GLString::render()
{
    const QSizeF fs = frameSize();
    const int w = std::max(1, int(std::ceil(fs.width()))), h = std::max(1, int(std::ceil(fs.height())));
    QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, antialias);
    p.setRenderHint(QPainter::TextAntialiasing, antialias);
    const QPainterPath box = rounded_rect_path(QRectF(0, 0, w, h).adjusted(0.5, 0.5, -0.5, -0.5), cRadius);
    if (boxColor.alpha() != 0)
        p.fillPath(box, boxColor);
    if (borderColor.alpha() != 0) {
        p.setPen(QPen(borderColor, 1));
        p.drawPath(box);
    }
    p.setFont(font);
    p.setPen(textColor);
    const QFontMetricsF m(font);
    const QStringList lines = string.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
        p.drawText(QPointF(marginSize.width(), marginSize.height() + m.ascent() + double(i) * m.lineSpacing()),
                   lines.at(i));
    p.end();
    return img;
}

void GLString::genTexture()
{
    const QSizeF previous = size;
    const QImage img = render();
    size = QSizeF(img.width(), img.height());
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    cgl_ctx = ctx;
    if (!ctx) {
        platform::current().log(QStringLiteral("StringTexture -genTexture: Failure to get current OpenGL context\n"));
        requiresUpdate = false;
        return;
    }
    glPushAttrib(GL_TEXTURE_BIT);
    if (tex == 0) {
        GLuint name = 0;
        glGenTextures(1, &name);
        tex = name;
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (size == previous) {
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, img.width(), img.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                        img.constBits());
    } else {
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, img.width(), img.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     img.constBits());
    }
    glPopAttrib();
    requiresUpdate = false;
}

void GLString::deleteTexture()
{
    // The texture belongs to the context it was made in: only deleted while that context is current
    // (a context that is gone took its textures with it).
    if (tex && cgl_ctx && QOpenGLContext::currentContext() == cgl_ctx) {
        GLuint name = tex;
        glDeleteTextures(1, &name);
    }
    tex = 0;
    cgl_ctx = nullptr;
}

void GLString::drawAtPoint(double x, double y)
{
    if (requiresUpdate)
        genTexture();
    drawWithBounds(QRectF(x, y, size.width(), size.height()));
}

void GLString::drawWithBounds(const QRectF &b)
{
    if (requiresUpdate)
        genTexture();
    if (tex == 0)
        return;
    const double W = size.width(), H = size.height();
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_RECTANGLE);
    glBindTexture(GL_TEXTURE_RECTANGLE, tex);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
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
