// The colour table of a script screen: 256 colours that scripts name by index, and 400 gradient colours
// for intensity plots. Built into every new view; entries 56 to 255 come from a fixed table of bytes.
#pragma once

#include <QColor>

#include <cstdint>

struct dRGBCOL {
    double red = 0, green = 0, blue = 0;
};

constexpr int NUM_COLOURS = 256;
constexpr int NUM_FIRECOLS = 400;

// Entries 56 to 255 as 0xRRGGBB; a byte b is the component b / 256.
extern const uint32_t *const romcoltab;

// Fills a table and its gradient with the built-in colours.
void build_coltab(dRGBCOL (&coltab)[NUM_COLOURS], dRGBCOL (&firecols)[NUM_FIRECOLS]);

// The blend of two colours at a percentage (single precision, as the gradient was always built).
QColor colorFromColor(const QColor &from, const QColor &to, float percent);

// An entry as a drawing colour (alpha 1; components outside 0 to 1 are held to it).
QColor colour_of(const dRGBCOL &c);
