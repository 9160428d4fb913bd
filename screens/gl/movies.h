// Movie placement on a script screen: two movie slots (num 0 or less: slot 1, above 0: slot 2), each
// played in the screen's window at a place and size in script coordinates. The playing itself is a small
// movie layer over Qt Multimedia (QMediaPlayer into a view that paints the movie's own video sink, with the
// GStreamer or FFmpeg backend) addressed by alias numbers, so a fuller media layer can later drive the same slots. The layer lies in
// the movie module (screens/gl/movie_module.h), loaded by the first movie a script opens.
#pragma once

#include <QString>

#include <cstdint>

class QImage;
class QPoint;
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
// The length kept at open.
int64_t duration(int alias);
// Moves to ms and plays from there (pauses there while no movie plays, after a rate of 0).
void SetTime(int alias, double ms);
// Rate 0 pauses; another rate plays on at its whole part as speed factor (1 normal, 2 double).
void SetRate(int alias, double rate);
} // namespace movie_layer

// PLAY MOVIE / MOVIE2: true when the movie plays.
bool PlayMovie(TCL_EXECUTE &ex, const QString &path, int16_t xp, int16_t yp, double xs, double ys, int16_t num);
void StopMovie(int16_t num);
bool isMoviePlaying(int16_t num);
// The slot's position and length in milliseconds; 0 while the slot is closed.
double GMovieMilliseconds(int16_t num);
double GMovieTMilliseconds(int16_t num);
// Nothing while the slot is closed.
void SetMoviePosition(double ms, int16_t num);
void SetMovieRate(double rate, int16_t num);
// MOVSIZ: opens the file briefly and writes its pixel width and height into the numeric variables vw and
// vh (1-based), its length into vl when vl is 1 .. 1000. False (nothing written) when vw or vh lies
// outside 1 .. 1000 or the file cannot be opened.
bool MovieSize(const QString &path, int16_t vw, int16_t vh, int16_t vl);
// A screen capture taken from a view's own picture lacks what plays in child views of its window (the
// movies, the HTML views): their pictures are taken from the display (from the widgets where the window
// system offers no grab) and painted over the capture at their places.
// offset: where the window's top-left lies in the capture.
void overlay_window_media(QWidget *window, QImage &capture, QPoint offset);
// Whether a child of a screen window is a movie or an HTML view.
bool is_window_media(const QWidget *child);
// The end of a run: both slots stopped.
void CloseOPenMovies();
