// Whether a part of a window's picture (a grab of the display) shows writing.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// Whether a part of a window's picture shows something drawn on a light ground (a menu bar's titles, a
// line of text, a status line): mostly light, with a few dark pixels of writing. A window left unpainted
// is black, an empty status strip has no dark pixels.
inline bool writingOnLight(const QImage &picture, const QRect &part)
{
    int dark = 0;
    int light = 0;
    const QRect inside = part & picture.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int l = picture.pixelColor(x, y).lightness();
            dark += l < 100 ? 1 : 0;
            light += l > 180 ? 1 : 0;
        }
    return dark >= 10 && light > inside.width() * inside.height() / 2;
}
