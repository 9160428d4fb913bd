// Text textures for the OpenGL view: a text is rendered once with QPainter, with an optional rounded box
// and border behind it, into a picture; the picture becomes a rectangle texture (pixel texture
// coordinates) in the context that is current; the texture is drawn as one alpha-blended quadrilateral.
// Every change (text, colours, margins, antialiasing, frame) only marks the texture: the next drawing
// makes it again. Rendering needs no OpenGL, so the picture a text makes can be checked on its own.
#pragma once

#include "screens/gl/AttributedString.h"

#include <QColor>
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
    // Keeps the string and the colours and makes the texture at once. A box or border colour whose alpha
    // is 0 means no box or no border.
    GLString(const AttributedString &string, const QColor &textColor, const QColor &boxColor,
             const QColor &borderColor);
    GLString(const QString &string, const TextAttributes &attributes, const QColor &textColor,
             const QColor &boxColor, const QColor &borderColor);
    // Opaque white text without box and border.
    explicit GLString(const AttributedString &string);
    GLString(const QString &string, const TextAttributes &attributes);
    ~GLString();
    GLString(const GLString &) = delete;
    GLString &operator=(const GLString &) = delete;

    // The box: the text's size plus twice the margins unless a static frame was asked for.
    QSizeF frameSize();

    // A new text; the box follows it unless the frame is static.
    void setString(const AttributedString &string);
    void setString(const QString &string, const TextAttributes &attributes);
    void setTextColor(const QColor &colour);
    void setBoxColor(const QColor &colour);
    void setBorderColor(const QColor &colour);
    // Room between the text and the box edge, across and down; the box follows unless it is static.
    void setMargins(QSizeF size);
    void setAntialias(bool on);
    // The box keeps this size whatever the text; the text stands on the bottom margin.
    void useStaticFrame(QSizeF size);
    // The box follows the text again (nothing changes while it already does).
    void useDynamicFrame();

    uint32_t texName() const { return texName_; }
    QSizeF texSize() const { return texSize_; }
    const QColor &textColor() const { return textColor_; }
    const QColor &boxColor() const { return boxColor_; }
    const QColor &borderColor() const { return borderColor_; }
    QSizeF marginSize() const { return marginSize_; }
    bool antialias() const { return antialias_; }
    bool staticFrame() const { return staticFrame_; }

    // The picture of the texture as the settings stand: box, border and text (premultiplied RGBA, top
    // row first).
    QImage render();
    // Renders and uploads into the current context; without one the texture is not made.
    void genTexture();
    void deleteTexture();
    // Draws the texture with its corner at the point (the top-left corner in the view's pixel projection).
    void drawAtPoint(double x, double y);
    void drawWithBounds(const QRectF &bounds);

private:
    void *cgl_ctx = nullptr; // the context the texture was made in
    uint32_t texName_ = 0;
    QSizeF texSize_{0, 0};
    AttributedString string_;
    QColor textColor_, boxColor_, borderColor_;
    bool staticFrame_ = false;
    bool antialias_ = true;
    QSizeF marginSize_{4, 2};
    QSizeF frameSize_{0, 0};
    double cRadius = 4;
    bool requiresUpdate = true;
};
