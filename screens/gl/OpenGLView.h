// The OpenGL stimulus view of a script screen: built-in 3-D scenes (the checkerboard tunnel and the ring
// figure) that scripts rotate, zoom and project, and direct 3-D drawing of lines, circles and text after a
// clear. The view is a plain object that keeps the pen, the colour table and the size. It owns its
// OpenGL context (a compatibility-profile context for the fixed pipeline) and draws into a framebuffer
// object of its size; displaying reads the picture back into a widget placed in the screen window, so the
// window system shows it like any other window content. When that widget or its window is gone, every
// drawing operation does nothing, and the context lives exactly as long as the view, so a statement
// never draws into a destroyed context.
//
// Coordinates: x from the left, y upwards from the bottom, in pixels of the view; z as given.
#pragma once

#include "screens/coltab.h"

#include <QObject>
#include <QPointer>
#include <QImage>
#include <QString>

#include <cstdint>

class QOffscreenSurface;
class QOpenGLContext;
class QWidget;

// The framebuffer object a view draws into, in the view's context: a colour buffer and a combined depth
// and stencil buffer of the view's size (names 0 while there is none).
struct ViewFramebuffer {
    unsigned int id = 0, colour = 0, depthStencil = 0;
    int width = 0, height = 0;
};

// The scene state: one set for the whole program, shared by every OpenGL view and kept from one
// OpenGL screen to the next.
struct OglScene {
    int Stimulus = 0;      // 0 none, 1 disc, 2 tunnel, 99 ring figure; any other value only clears
    int16_t Phase = 0;     // the tunnel is drawn in phases 2 and 3 only
    char asyncdraw = 0;    // after a direct clear the script draws; display requests leave the picture
    double ogl_params[5]{}; // rotations about x, y, z in degrees; redraw switch; zoom
    double ogl_pers[6]{};   // the tunnel's frustum: left, right, bottom, top, near, far
    double ogl_clr_r = 1, ogl_clr_g = 1, ogl_clr_b = 1, ogl_clr_t = 1;
};
extern OglScene ogl_scene;

class OpenGLView : public QObject {
    Q_OBJECT
public:
    OpenGLView(double width, double height);
    ~OpenGLView() override;

    // ---- Fields (the system's names) ----
    double cxp = 0, cyp = 0, czp = 0;
    dRGBCOL coltab[NUM_COLOURS]{};
    double scrnxs = 0, scrnys = 0;
    QPointer<QWidget> window;

    // Places the display widget over the whole content of a screen window and makes the context (none
    // without widgets or without OpenGL).
    void attach(QWidget *screenWindow);
    QWidget *canvas() const;
    // The picture last displayed (what the window shows).
    const QImage &shownImage() const;

    void DefColtab();
    void setup(double kind, double phase, double third);
    void pers(const double (&values)[6]);
    void xdraw(const double (&values)[5]);
    void clr(double red, double green, double blue, double alpha);
    void MoveTo(double x, double y, double z);
    void LineTo(double x, double y, double z, uint16_t fgcol, double fat);
    void Circle(double x, double y, double z, double dm, uint16_t bgcol, uint16_t fgcol, uint16_t flag);
    void Text(const QString &text, double x, double y, int16_t fs, double xs, double ys, int16_t fgcol,
              int16_t bgcol, int16_t frcol, uint16_t flag);
    void DoFlush(int16_t mode);

    // The platform's calls on the context: set-up, size, drawing of the scene.
    void prepareOpenGL();
    void reshape();
    void drawRect();

    // The colour-table entry of an index; an index beyond the table reads its last entry rather than
    // memory behind it.
    const dRGBCOL &colour(uint16_t index) const;

private:
    QPointer<QWidget> glw;
    QOpenGLContext *context = nullptr;
    QOffscreenSurface *surface = nullptr;
    ViewFramebuffer fbo;
    bool prepared = false;

    // Reads the picture back and shows it; now (repaint) or at the next paint.
    void display(bool now);

    // Makes the view's context current for direct drawing; false when there is none (no widget, no
    // context, or the widget is gone).
    bool lockFocus();
    void unlockFocus();
    void setRGBiColor(uint16_t index);
    void SetXY(double x, double y, double z);
    void mapSpaceToPixels();
    void drawTunnel();
    void drawRingFigure();
};
