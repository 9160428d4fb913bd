// The interpreter's screen model: the operations behind the screen statements (NEW SCREEN, SCREEN,
// SET SCREEN, CLOSE SCREEN, DRAW SCREEN, WINDOW, WCOPY, FLUSHSCRN, TOPDF, GPIX), the keyboard and mouse
// operations, and the end of a run for everything the screens made. The fields they work on are the
// interpreter's (window1 .. glview); the windows and views themselves belong to this module, which
// releases them at the end of every run.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>

class TCL_EXECUTE;
class PlainGraph;

void SetScreenGeometry(TCL_EXECUTE &ex, uint16_t xs, uint16_t ys, int16_t xp, int16_t yp, const QString &title);
void NewScreen(TCL_EXECUTE &ex, uint16_t option, double xp, double yp, double xs, double ys, const QString &title);
void SetScreen(TCL_EXECUTE &ex, int16_t n, double xs, double ys);
void CloseScreen(TCL_EXECUTE &ex, int16_t n);
void DrawScreen(TCL_EXECUTE &ex, int16_t n, int16_t xp, int16_t yp, int16_t xs, int16_t ys, int16_t dxp, int16_t dyp);
void NewWindow(TCL_EXECUTE &ex, int16_t n, double xp, double yp, double xs, double ys, const QString &text,
               uint32_t flags);
void WCopy(TCL_EXECUTE &ex, int16_t n, int16_t flags);
void FlushScreen(TCL_EXECUTE &ex, int16_t mode);
void Store2PDF(TCL_EXECUTE &ex, const QString &path, uint16_t flags, double scale);
void GetPixel(TCL_EXECUTE &ex, int16_t b, int16_t a, double x, double y, double w, double h);

// What screen window 1 (number 1) or 2 (any other number) shows; a null image when it is not open.
QImage ImageFromScreen(TCL_EXECUTE &ex, int16_t n);
// Copies a rectangle (view coordinates) of screen window 1 (n <= 1) or 2 from what it shows into the same
// rectangle of the current view.
void Window2Image(TCL_EXECUTE &ex, int16_t n, const QRectF &rect);

// Keyboard and mouse.
int32_t GetKey(TCL_EXECUTE &ex);
int32_t GetMouse(TCL_EXECUTE &ex, int16_t what);
uint32_t GetCntrlKeys(TCL_EXECUTE &ex);
void SetMousePos(double x, double y);
void SetFocus(TCL_EXECUTE &ex, int16_t flags);

// The end of a run: every window, view and copy window of the run closed, the picture buffers emptied.
void close_all_screens(TCL_EXECUTE &ex);

// The screens' state back to its program-start state (tests).
void screens_reset();
