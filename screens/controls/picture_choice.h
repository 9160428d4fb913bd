// The picture-choice task (SOPT): grids of pictures in a new random arrangement on every trial, one click a
// trial; the result (RESPONSE) counts the choices that repeated an earlier choice of the same block.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>

class PlainGraph;

constexpr int NUM_RESPFRAMES = 16;
// The picture cells of the current layout (view coordinates, origin at the bottom left).
extern QRect respframes[NUM_RESPFRAMES];
// The result of the last task (0 to 33); kept until the next one.
extern int16_t UserResponse;

// The whole task: practice with the "pBild" pictures of the folder, then three blocks with the "Bild" ones.
void sopt(PlainGraph &view, const QString &folder, const QString &text, int32_t seconds, int32_t opt);
// One trial of n pictures (at most 16): the index in names of the picture clicked.
uint8_t sopt_pics(PlainGraph &view, const QString &folder, const QStringList &names, int n);
