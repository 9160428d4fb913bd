// A text with the attributes it is drawn in: our stand-in for the class library's attributed string, as
// far as the text textures need one. One set of attributes covers the whole text (the OpenGL view makes
// no other kind), and a line feed starts a new line. The colour is not an attribute: whoever draws the
// text gives it (the text texture draws in its own text colour).
#pragma once

#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;

struct TextAttributes {
    QFont font;
};

class AttributedString {
public:
    AttributedString() = default;
    AttributedString(const QString &string, const TextAttributes &attributes);

    const QString &string() const { return text; }
    const TextAttributes &attributes() const { return attrs; }

    // The room the text takes: its widest line by as many lines as it has at the font's line spacing.
    QSizeF size() const;
    // Draws the text in the painter's pen with the top-left corner of its first line at the point,
    // antialiased as the painter's text hint says.
    void drawAtPoint(QPainter &painter, QPointF topLeft) const;

private:
    QString text;
    TextAttributes attrs;
};
