// The attributed text of the text textures: its size and its drawing, line by line.
#include "screens/gl/AttributedString.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>

#include <algorithm>

AttributedString::AttributedString(const QString &string, const TextAttributes &attributes)
    : text(string), attrs(attributes)
{
}

QSizeF AttributedString::size() const
{
    const QFontMetricsF m(attrs.font);
    const QStringList lines = text.split(u'\n');
    double w = 0;
    for (const QString &l : lines)
        w = std::max(w, m.horizontalAdvance(l));
    return QSizeF(w, m.lineSpacing() * double(lines.size()));
}

void AttributedString::drawAtPoint(QPainter &painter, QPointF topLeft) const
{
    // Without the painter's text antialiasing the glyphs are drawn whole-pixel: the hint alone does not
    // reach every font engine, the font's own strategy does.
    QFont font = attrs.font;
    if (!painter.testRenderHint(QPainter::TextAntialiasing))
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoAntialias));
    painter.setFont(font);
    const QFontMetricsF m(font);
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(QPointF(topLeft.x(), topLeft.y() + m.ascent() + double(i) * m.lineSpacing()), lines.at(i));
}
