// Sprites: movable pictures on a script screen (one picture, an animation of up to 64 frames from
// numbered files, a frame folder or a tile sheet, or a line of text). The table of 64 sprites is
// process-wide; each sprite keeps its frame in the coordinates of the screen view that made it (origin at
// the bottom left) and, when widgets exist, shows it in a child widget of that view's window. The frame
// is the sprite's own record, so placement, hit tests and geometry answer the same with or without a
// display.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <cstdint>

class PlainGraph;
class QWidget;

constexpr int NUM_SPRITES = 64;
constexpr int MAX_SPRITE_FRAMES = 64;

struct SPRITES {
    bool present = false;     // the slot holds a sprite
    QPointer<QWidget> iv;     // the sprite's widget, when there is a window to place it in
    int16_t img_xs = 0, img_ys = 0;
    int16_t lastindex = 0;
    double lastsize = 0;
    QRectF lastframe;
    QImage images[MAX_SPRITE_FRAMES];
    int16_t panz = 0;
    int16_t tiles_x = 0, tiles_y = 0;
    int16_t type = 0;         // 0 picture, 1 text
    QString fontFamily;       // text sprites: the font and colour the text is drawn with
    int fontSize = 0;
    uint32_t textRgba = 0;
    QRectF frame;             // view coordinates, y up
    bool hidden = true;
    QImage shown;             // the picture the sprite shows
    QPointer<PlainGraph> owner;
};

// SPRITEN: 0 or an error code (-1 .. -7).
int NewSprite(PlainGraph *view, int16_t n, double pnum, const QString &path, int16_t panz, int16_t xs, int16_t ys);
// SPRITES.
void MoveSprite(PlainGraph *view, int16_t n, double x, double y, double size, double angle, const QString &text,
                double xs, double ys);
// The SPRITE value: hit test (n > 0), overlap (n = 0), geometry (n < 0).
double GetSprite(const PlainGraph *view, int16_t n, double x, double y);
// KILL SPRITES and the end of a run.
void KillSprites();
