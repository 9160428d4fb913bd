// Movie placement on a script screen: two movie slots (num 0 or less: slot 1, above 0: slot 2), each
// played in the screen's window at a place and size in script coordinates. The playing itself is a small
// movie layer over Qt Multimedia (QMediaPlayer into a QVideoWidget, with the GStreamer or FFmpeg backend)
// addressed by alias numbers, so a fuller media layer can later drive the same slots.
#pragma once

#include <QString>

#include <cstdint>

class QWidget;
class TCL_EXECUTE;

// The movie layer: opens a file under an alias (its pixel size and length; false when it cannot be
// played), plays an opened alias in a window at a rectangle (y down), stops and closes it, and answers
// whether it plays.
namespace movie_layer {
bool OpenMovie(const QString &path, int alias, int &width, int &height, int64_t &lengthMs);
bool PlayMovie(int alias, int x, int y, int w, int h, QWidget *window);
void StopMovie(int alias);
bool isMoviePlaying(int alias);
int64_t currentTime(int alias);
int64_t duration(int alias);
} // namespace movie_layer

// PLAY MOVIE / MOVIE2: true when the movie plays.
bool PlayMovie(TCL_EXECUTE &ex, const QString &path, int16_t xp, int16_t yp, double xs, double ys, int16_t num);
void StopMovie(int16_t num);
bool isMoviePlaying(int16_t num);
// The end of a run: both slots stopped.
void CloseOPenMovies();
