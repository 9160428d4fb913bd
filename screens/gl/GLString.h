// Text textures for the OpenGL view: a text is rendered once with QPainter, with an optional rounded box
// and border behind it, into a picture; the picture becomes a rectangle texture (pixel texture
// coordinates) in the context that is current; the texture is drawn as one alpha-blended quadrilateral.
// Rendering needs no OpenGL, so the picture a text makes can be checked on its own.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>

// A rounded rectangle: nothing for an empty rectangle, a plain one for a radius of 0 or less, the radius
// held to half the smaller side.
QPainterPath rounded_rect_path(const QRectF &rect, double radius);

class GLString {
public:
    GLString(const QString &text, const QFont &font, const QColor &textColor, const QColor &boxColor,
             const QColor &borderColor);
    ~GLString();
    GLString(const GLString &) = delete;
    GLString &operator=(const GLString &) = delete;

    // The box: the text's size plus twice the margins unless a static frame was asked for.
    QSizeF frameSize();
    void useStaticFrame(QSizeF size);
    void setMargins(QSizeF size);

    // The picture of the texture: box, border and text (premultiplied RGBA, top row first).
    QImage render();
    // Renders and uploads into the current context; without one the texture is not made.
    void genTexture();
    void deleteTexture();
    // Draws the texture with its corner at the point (the top-left corner in the view's pixel projection).
    void drawAtPoint(double x, double y);
    void drawWithBounds(const QRectF &bounds);

    uint32_t texName() const { return tex; }
    QSizeF texSize() const { return size; }

private:
    QString string;
    QFont font;
    QColor textColor, boxColor, borderColor;
    bool staticFrame = false;
    bool antialias = true;
    QSizeF marginSize{4, 2};
    QSizeF frame{0, 0};
    double cRadius = 4;
    bool requiresUpdate = true;
    void *cgl_ctx = nullptr;
    uint32_t tex = 0;
    QSizeF size{0, 0};
};
