// The OpenGL stimulus view: scene state, colour table, direct drawing and the built-in scenes, drawn in
// immediate mode with the fixed pipeline.
#include "screens/gl/OpenGLView.h"

#include "screens/gl/GLString.h"

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QSurfaceFormat>
#include <QWidget>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

// Draws stimuli into an offscreen framebuffer and copies the result into a plain widget on the
// screen window. Drawing methods bracket their OpenGL calls with lockFocus and unlockFocus, and
// what they draw becomes visible only when display reads the framebuffer back. This scene state is
// shared by all views: setup, pers and xdraw fill it for the built-in scenes that drawRect draws.
// Its asyncdraw switches between the two ways of working: clr sets it, so display shows what was
// drawn directly, and setup clears it, so display draws the scene first.
OglScene ogl_scene;

namespace {

// The display widget: shows the picture the view read back from its framebuffer.
class GLCanvas : public QWidget {
public:
    // With WA_OpaquePaintEvent Qt does not erase the background, so paintEvent has to fill the
    // widget itself: black until a first picture exists.
    GLCanvas(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // A click on the stimulus reaches the screen window below (keys, mouse position).
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QImage picture;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (picture.isNull())
            p.fillRect(rect(), Qt::black);
        else
            p.drawImage(0, 0, picture);
    }
};

constexpr double PI = 3.14159265358979323846;

// Frees the view's framebuffer in the current context.
void free_framebuffer(ViewFramebuffer &fb)
{
    // Needs a current context, as it is used without a check. Unbinding first means the
    // framebuffer is no longer in use when it is deleted.
    QOpenGLFunctions *f = QOpenGLContext::currentContext()->functions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (fb.id)
        f->glDeleteFramebuffers(1, &fb.id);
    if (fb.colour)
        f->glDeleteRenderbuffers(1, &fb.colour);
    if (fb.depthStencil)
        f->glDeleteRenderbuffers(1, &fb.depthStencil);
    // Clears the names too, so a second call finds nothing left to delete.
    fb = ViewFramebuffer{};
}

// Makes the view's framebuffer of w x h in the current context and leaves it bound: 8-bit red, green, blue
// and alpha, 24-bit depth and 8-bit stencil. False, with nothing made, when the context has no framebuffer
// objects or cannot make this one. (Qt's framebuffer class would do the same, but it lives in a library of
// its own that every screen would then load.)
bool make_framebuffer(ViewFramebuffer &fb, int w, int h)
{
    QOpenGLFunctions *f = QOpenGLContext::currentContext()->functions();
    if (!f->hasOpenGLFeature(QOpenGLFunctions::Framebuffers))
        return false;
    f->glGenFramebuffers(1, &fb.id);
    f->glBindFramebuffer(GL_FRAMEBUFFER, fb.id);
    f->glGenRenderbuffers(1, &fb.colour);
    f->glBindRenderbuffer(GL_RENDERBUFFER, fb.colour);
    f->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, fb.colour);
    f->glGenRenderbuffers(1, &fb.depthStencil);
    f->glBindRenderbuffer(GL_RENDERBUFFER, fb.depthStencil);
    f->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, fb.depthStencil);
    // One packed renderbuffer serves as both depth and stencil, so it is attached at both points
    // and freed once.
    f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, fb.depthStencil);
    f->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (f->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        // Also removes the parts already made, leaving fb empty for the caller.
        free_framebuffer(fb);
        return false;
    }
    fb.width = w;
    fb.height = h;
    return true;
}

void rotations(const double *p)
{
    // OpenGL multiplies each rotation onto the right of the matrix, so a vertex is turned about z
    // first, then y, then x.
    glRotated(p[0], 1, 0, 0);
    glRotated(p[1], 0, 1, 0);
    glRotated(p[2], 0, 0, 1);
}

// One square of the checkerboard in black (0) or white (1).
void checker_colour(int c)
{
    // Only the lowest bit counts, so callers pass the sum of a square's indexes: 3 + 4 = 7 is
    // white, 4 + 4 = 8 black.
    const double v = (c & 1) ? 1.0 : 0.0;
    glColor3d(v, v, v);
}

// A segment of a ring between two angles (degrees), inner and outer radius, depth d.
void ring_segment(double begin, double end, double rin, double rout, double d)
{
    auto pt = [](double r, double a, double &x, double &y) {
        const double rad = a * PI / 180.0;
        x = r * std::cos(rad);
        y = r * std::sin(rad);
    };
    // The two flat faces come first, in the colour the caller has set, as strips zigzagging
    // between inner and outer radius in steps of one degree. A segment from 0 to 60 takes 61
    // steps, both ends included.
    double x, y;
    for (double z : {d / 2, -d / 2}) {
        glNormal3d(0, 0, z > 0 ? 1 : -1);
        glBegin(GL_QUAD_STRIP);
        for (double a = begin; a <= end; a += 1.0) {
            pt(rin, a, x, y);
            glVertex3d(x, y, z);
            pt(rout, a, x, y);
            glVertex3d(x, y, z);
        }
        glEnd();
    }
    // The curved walls and the end faces are dark grey. This colour stays set on return, so a
    // caller has to set its own before the next segment.
    glColor3d(0.2, 0.2, 0.2);
    for (double r : {rout, rin}) {
        glBegin(GL_QUAD_STRIP);
        for (double a = begin; a <= end; a += 1.0) {
            pt(r, a, x, y);
            glNormal3d(x, y, 0);
            glVertex3d(x, y, d / 2);
            glVertex3d(x, y, -d / 2);
        }
        glEnd();
    }
    // Closes the two cut ends between inner and outer radius.
    for (double a : {begin, end}) {
        double xi, yi, xo, yo;
        pt(rin, a, xi, yi);
        pt(rout, a, xo, yo);
        glBegin(GL_QUADS);
        glVertex3d(xi, yi, d / 2);
        glVertex3d(xo, yo, d / 2);
        glVertex3d(xo, yo, -d / 2);
        glVertex3d(xi, yi, -d / 2);
        glEnd();
    }
}

} // namespace

OpenGLView::OpenGLView(double width, double height) : scrnxs(width), scrnys(height)
{
    DefColtab();
}

OpenGLView::~OpenGLView()
{
    // The framebuffer can only be freed with its context current, so this comes before the context
    // and its surface are deleted.
    if (context && surface && context->makeCurrent(surface)) {
        if (fbo.id)
            free_framebuffer(fbo);
        context->doneCurrent();
    }
    delete context;
    delete surface;
    delete glw.data();
}

void OpenGLView::attach(QWidget *screenWindow)
{
    window = screenWindow;
    // Widgets need a QApplication; under a plain QCoreApplication the view keeps its state but has
    // no canvas and draws nothing.
    if (!screenWindow || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // A child of the screen window, so Qt destroys it together with that window.
    auto *w = new GLCanvas(screenWindow);
    w->setGeometry(0, 0, int(scrnxs), int(scrnys));
    w->show();
    glw = w;

    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setVersion(2, 1);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setDepthBufferSize(24);
    f.setStencilBufferSize(8);
    auto *ctx = new QOpenGLContext;
    ctx->setFormat(f);
    auto *surf = new QOffscreenSurface;
    surf->setFormat(f);
    surf->create();
    // A framebuffer needs at least one pixel each way, whatever the view's size.
    const int W = std::max(1, int(scrnxs)), H = std::max(1, int(scrnys));
    if (!ctx->create() || !surf->isValid() || !ctx->makeCurrent(surf)) {
        // No OpenGL here (the offscreen platform has none): the OpenGL statements draw nothing.
        delete ctx;
        delete surf;
        return;
    }
    // From here the view owns both, even if the framebuffer cannot be made; the destructor then
    // deletes them.
    context = ctx;
    surface = surf;
    if (!make_framebuffer(fbo, W, H)) {
        ctx->doneCurrent();
        return;
    }
    // These two calls issue OpenGL commands without locking and rely on the context made current
    // above.
    prepareOpenGL();
    reshape();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Set last, because lockFocus takes it as the sign that context, surface and framebuffer all
    // exist.
    prepared = true;
    ctx->doneCurrent();
}

QWidget *OpenGLView::canvas() const
{
    return glw.data();
}

const QImage &OpenGLView::shownImage() const
{
    static const QImage none;
    const auto *c = static_cast<const GLCanvas *>(glw.data());
    // The reference follows the canvas: the next display changes the picture behind it, so a
    // caller who wants to keep the present one has to copy it.
    return c ? c->picture : none;
}

void OpenGLView::display(bool now)
{
    auto *c = static_cast<GLCanvas *>(glw.data());
    if (!c || !lockFocus())
        return;
    // After clr the framebuffer holds the script's own drawing, which a scene drawn here would
    // wipe out.
    if (!ogl_scene.asyncdraw)
        drawRect();
    // Read straight into the widget's picture in the window system's pixel format (no conversion when it
    // is painted), bottom row first as OpenGL keeps it, then turned upright in place.
    const int W = fbo.width, H = fbo.height;
    if (c->picture.size() != QSize(W, H) || c->picture.format() != QImage::Format_RGB32)
        c->picture = QImage(W, H, QImage::Format_RGB32);
    // Rows of 4-byte pixels without gaps match the memory layout of the RGB32 picture made above.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // bits() detaches the picture from copies held elsewhere, so those keep the old contents. The
    // read has to happen before unlockFocus, while the framebuffer is bound.
    glReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, c->picture.bits());
    c->picture.mirror(false, true);
    unlockFocus();
    // repaint paints before it returns; update only queues the painting for the event loop.
    if (now && c->isVisible())
        c->repaint();
    else
        c->update();
}

void OpenGLView::DefColtab()
{
    // build_coltab fills both tables, but the view keeps only coltab.
    dRGBCOL firecols[NUM_FIRECOLS];
    build_coltab(coltab, firecols);
    // Beyond the 56 basic colours the OpenGL table is black.
    for (int i = 56; i < NUM_COLOURS; ++i)
        coltab[i] = dRGBCOL{};
    // The clear colour lies in the shared scene, so constructing another view sets it back to
    // white for all of them.
    ogl_scene.ogl_clr_r = ogl_scene.ogl_clr_g = ogl_scene.ogl_clr_b = ogl_scene.ogl_clr_t = 1;
}

const dRGBCOL &OpenGLView::colour(uint16_t index) const
{
    // Indexes past the end take the last entry. A negative 16-bit index cast to uint16_t, as in
    // Text, ends there too: -1 becomes 65535.
    return coltab[std::min<int>(index, NUM_COLOURS - 1)];
}

bool OpenGLView::lockFocus()
{
    // Nothing is drawn once the window that shows the view is gone.
    if (!prepared || !glw || !context->makeCurrent(surface))
        return false;
    // Binds the view's own framebuffer, so that drawing and reading back do not go to the
    // surface's default one.
    context->functions()->glBindFramebuffer(GL_FRAMEBUFFER, fbo.id);
    return true;
}

void OpenGLView::unlockFocus()
{
    // Locks do not nest: after this no context is current, so a method that locks for itself must
    // not be called between another method's lockFocus and unlockFocus.
    context->doneCurrent();
}

void OpenGLView::prepareOpenGL()
{
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    // The projection stays the identity, so with an identity modelview the coordinates from SetXY
    // are clip coordinates, and z is visible from -1 to 1.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void OpenGLView::reshape()
{
    glViewport(0, 0, GLsizei(scrnxs), GLsizei(scrnys));
}

void OpenGLView::setRGBiColor(uint16_t index)
{
    const dRGBCOL &c = colour(index);
    glColor3f(float(c.red), float(c.green), float(c.blue));
}

void OpenGLView::SetXY(double x, double y, double z)
{
    // Maps pixels to -1 to 1 with the origin at the bottom left: in a view 800 wide, x 0 gives -1,
    // 400 gives 0 and 800 gives 1.
    glVertex3d(x / (scrnxs / 2) - 1, y / (scrnys / 2) - 1, z);
}

void OpenGLView::setup(double kind, double phase, double)
{
    ogl_scene.Stimulus = int(kind);
    ogl_scene.Phase = int16_t(int(phase));
    // Hands drawing back to the built-in scenes after a clr; nothing is drawn until the next
    // display.
    ogl_scene.asyncdraw = 0;
}

void OpenGLView::pers(const double (&v)[6])
{
    std::copy(std::begin(v), std::end(v), ogl_scene.ogl_pers);
}

void OpenGLView::xdraw(const double (&v)[5])
{
    std::copy(std::begin(v), std::end(v), ogl_scene.ogl_params);
    // The fourth value chooses: 0 shows the scene, another value only sets the rotation. The first
    // three are the angles in degrees and the fifth is the zoom.
    if (v[3] == 0) {
        display(false);
        return;
    }
    // The rotation for the script's own drawing that follows; nothing is shown.
    if (!lockFocus())
        return;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDepthMask(GL_TRUE);
    // The matrix belongs to the context and outlasts unlockFocus, so later LineTo and Circle calls
    // are rotated until clr or a scene resets it.
    rotations(ogl_scene.ogl_params);
    unlockFocus();
}

void OpenGLView::clr(double r, double g, double b, double t)
{
    ogl_scene.ogl_clr_r = r;
    ogl_scene.ogl_clr_g = g;
    ogl_scene.ogl_clr_b = b;
    ogl_scene.ogl_clr_t = t;
    if (lockFocus()) {
        glClearColor(GLclampf(r), GLclampf(g), GLclampf(b), GLclampf(t));
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // glClear leaves the depth buffer alone while depth writing is off, so the mask has to be
        // on before it.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        unlockFocus();
    }
    // Set even if the lock failed. From now on display leaves the framebuffer as the script drew
    // it, until setup is called.
    ogl_scene.asyncdraw = 1;
}

void OpenGLView::MoveTo(double x, double y, double z)
{
    cxp = x;
    cyp = y;
    czp = z;
}

void OpenGLView::LineTo(double x, double y, double z, uint16_t fgcol, double fat)
{
    if (lockFocus()) {
        // OpenGL rejects a line width of 0, so 0 stands for 1.
        glLineWidth(GLfloat(fat == 0 ? 1 : fat));
        setRGBiColor(fgcol);
        glBegin(GL_LINES);
        SetXY(cxp, cyp, czp);
        SetXY(x, y, z);
        glEnd();
        unlockFocus();
    }
    // The pen moves even when nothing could be drawn, so that the next line starts from this x and
    // y.
    cxp = x;
    cyp = y;
}

void OpenGLView::Circle(double x, double y, double z, double dm, uint16_t bgcol, uint16_t fgcol, uint16_t flag)
{
    if (!lockFocus())
        return;
    glLineWidth(2);
    // Bit 0 asks for a filled disc in bgcol; the outline in fgcol is drawn either way. dm acts as
    // the radius: 50 around x 100 reaches from 50 to 150.
    if (flag & 1) {
        setRGBiColor(bgcol);
        glBegin(GL_TRIANGLE_FAN);
        for (double a = 1.0; a < 361; a += 0.2)
            SetXY(x + dm * std::sin(a), y + dm * std::cos(a), z);
        glEnd();
    }
    setRGBiColor(fgcol);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i <= 300; ++i) {
        const double t = 2 * PI * i / 300;
        SetXY(x + dm * std::cos(t), y + dm * std::sin(t), z);
    }
    glEnd();
    unlockFocus();
}

void OpenGLView::mapSpaceToPixels()
{
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Bottom and top are swapped so that y grows downwards: a viewport of 800 x 600 puts (0, 0) at
    // the top left, unlike SetXY, whose origin is at the bottom left.
    glOrtho(vp[0], vp[0] + vp[2], vp[1] + vp[3], vp[1], -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    // Both matrices are saved here and the caller has to pop both, as Text does, or the pixel
    // projection would remain for later drawing.
    glPushMatrix();
    glLoadIdentity();
}

void OpenGLView::Text(const QString &text, double x, double y, int16_t fs, double, double, int16_t fgcol,
                      int16_t bgcol, int16_t frcol, uint16_t flag)
{
    if (!lockFocus())
        return;
    QString t = text;
    // Only line feeds split lines in AttributedString, so carriage returns become line feeds; a
    // pair of the two gives an empty line between.
    t.replace(u'\r', u'\n');
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(fs > 0 ? fs : 12);
    auto qcolour = [this](int16_t index) {
        const dRGBCOL &c = colour(uint16_t(index));
        // Alpha is 1 for all three colours, so GLString paints the box and the border as well as
        // the text.
        return QColor::fromRgbF(float(std::clamp(c.red, 0.0, 1.0)), float(std::clamp(c.green, 0.0, 1.0)),
                                float(std::clamp(c.blue, 0.0, 1.0)), 1.0f);
    };
    // Bit 0x0100 leaves the current matrices in force, so x, y and the size of the text are then
    // in their units instead of pixels.
    const bool pixels = !(flag & 0x0100);
    if (pixels)
        mapSpaceToPixels();
    {
        // The inner block destroys the string before unlockFocus: its texture can only be deleted
        // while this context is current.
        GLString s(t, TextAttributes{font}, qcolour(fgcol), qcolour(bgcol), qcolour(frcol));
        s.drawAtPoint(x, y);
    }
    if (pixels) {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    unlockFocus();
}

void OpenGLView::DoFlush(int16_t mode)
{
    switch (mode) {
    case 0:
        if (lockFocus()) {
            // Sends the commands on without showing anything; the canvas keeps its earlier
            // picture.
            glFlush();
            unlockFocus();
        }
        break;
    case 1:
    case 6:
    case 7:
    case 8: display(true); break;
    case 4:
    // Lets pending window events run, including paintings queued by display(false).
    case 5: QCoreApplication::processEvents(QEventLoop::AllEvents, 0); break;
    case 9: display(false); break;
    default: break;
    }
}

void OpenGLView::drawRect()
{
    // Called by display with the context already locked, so nothing below may lock again.
    const OglScene &s = ogl_scene;
    if (s.asyncdraw)
        return;
    glMatrixMode(GL_MODELVIEW);
    // Scene 0 has no picture of its own: the framebuffer is not cleared, and only the rotation is
    // set.
    if (s.Stimulus == 0) {
        glLoadIdentity();
        glDepthMask(GL_TRUE);
        rotations(s.ogl_params);
        return;
    }
    glLoadIdentity();
    glDepthMask(GL_TRUE);
    glClearColor(GLclampf(s.ogl_clr_r), GLclampf(s.ogl_clr_g), GLclampf(s.ogl_clr_b), GLclampf(s.ogl_clr_t));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    switch (s.Stimulus) {
    case 1: {
        // The disc: radius half a pixel at the origin, colour 0 inside and around.
        glLineWidth(2);
        setRGBiColor(0);
        glBegin(GL_TRIANGLE_FAN);
        for (double a = 1.0; a < 361; a += 0.2)
            SetXY(0.5 * std::sin(a), 0.5 * std::cos(a), 0);
        glEnd();
        glBegin(GL_LINE_LOOP);
        for (int i = 0; i <= 300; ++i)
            SetXY(0.5 * std::cos(2 * PI * i / 300), 0.5 * std::sin(2 * PI * i / 300), 0);
        glEnd();
        break;
    }
    case 2: drawTunnel(); break;
    case 99: drawRingFigure(); break;
    default: break;
    }
    glFlush();
}

void OpenGLView::drawTunnel()
{
    const OglScene &s = ogl_scene;
    rotations(s.ogl_params);
    // A zoom of 0 would divide the frustum by zero: it is taken as 1, as in the ring figure.
    const double zoom = s.ogl_params[4] == 0 ? 1 : s.ogl_params[4];
    const double l = s.ogl_pers[0] / zoom, r = s.ogl_pers[1] / zoom, b = s.ogl_pers[2] / zoom,
                 t = s.ogl_pers[3] / zoom;
    const double n = s.ogl_pers[4], f = s.ogl_pers[5];
    // glFrustum rejects degenerate volumes; nothing but the cleared background then.
    if (l == r || b == t || n <= 0 || f <= 0 || n == f)
        return;
    // The matrix mode is still modelview, so the perspective is multiplied onto the rotation there
    // and goes away with the next glLoadIdentity; the projection matrix stays the identity.
    glFrustum(l, r, b, t, n, f);
    // Only phases 2 and 3 show the walls; the others leave the cleared background.
    if (s.Phase != 2 && s.Phase != 3)
        return;
    glBegin(GL_QUADS);
    for (int slab = 0; slab < 16; ++slab) {
        // Sixteen slabs of 0.5 reach from z 0 to -8, where the back wall closes the tunnel.
        const double z0 = -0.5 * slab, z1 = -0.5 * (slab + 1);
        for (int sq = 0; sq < 8; ++sq) {
            // Eight squares of 0.5 span a wall from -2 to 2: sq 7 covers 1.5 to 2. Adding slab to
            // sq makes neighbours alternate both along and across the wall.
            const double a0 = -2 + 0.5 * sq, a1 = a0 + 0.5;
            // Left (x = -2) and top (y = 2) start black; right and bottom start white.
            checker_colour(slab + sq);
            glVertex3d(-2, a0, z0);
            glVertex3d(-2, a1, z0);
            glVertex3d(-2, a1, z1);
            glVertex3d(-2, a0, z1);
            checker_colour(slab + sq + 1);
            glVertex3d(2, a0, z0);
            glVertex3d(2, a1, z0);
            glVertex3d(2, a1, z1);
            glVertex3d(2, a0, z1);
            checker_colour(slab + sq);
            glVertex3d(a0, 2, z0);
            glVertex3d(a1, 2, z0);
            glVertex3d(a1, 2, z1);
            glVertex3d(a0, 2, z1);
            checker_colour(slab + sq + 1);
            glVertex3d(a0, -2, z0);
            glVertex3d(a1, -2, z0);
            glVertex3d(a1, -2, z1);
            glVertex3d(a0, -2, z1);
        }
    }
    // The back wall at z -8, 8 x 8 squares of the same size; the bottom-left one is white.
    for (int c = 0; c < 8; ++c)
        for (int r8 = 0; r8 < 8; ++r8) {
            const double x0 = -2 + 0.5 * c, y0 = -2 + 0.5 * r8;
            checker_colour(c + r8 + 1);
            glVertex3d(x0, y0, -8);
            glVertex3d(x0 + 0.5, y0, -8);
            glVertex3d(x0 + 0.5, y0 + 0.5, -8);
            glVertex3d(x0, y0 + 0.5, -8);
        }
    glEnd();
}

void OpenGLView::drawRingFigure()
{
    const OglScene &s = ogl_scene;
    const double zoom = s.ogl_params[4] == 0 ? 1 : s.ogl_params[4];
    // One unit becomes 250 pixels at zoom 1 whatever the view's size, since 500 / scrnxs of a half
    // width is 250, and the figure stays round in an oblong view. The factor 0.2 keeps its depth
    // inside the clip range when it is turned. Coming before the rotations, the scaling acts on
    // the turned figure and does not distort it.
    glScaled(zoom * 500 / scrnxs, zoom * 500 / scrnys, 0.2);
    rotations(s.ogl_params);
    for (double a : {0.0, 120.0, 240.0}) {
        // Set again for each segment, because ring_segment leaves its grey behind.
        glColor3d(0, 0, 0);
        ring_segment(a, a + 60, 0.5, 1.0, 0.3);
    }
    glColor3d(0.5, 0.5, 0);
    // The inner ring leaves a gap of 60 degrees centred on angle 0, from 330 round to 30.
    ring_segment(30, 330, 0.2, 0.4, 0.3);
}
