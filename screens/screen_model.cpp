// The interpreter's screens: creating, selecting, copying, exporting and closing script screens, the
// picture buffers as drawing targets, reading pixels back, and the keyboard and mouse. Windows and views
// made during a run are kept here and released at its end; a view outlives the closing of its window, so
// a statement that still names it draws into its back-store and never into freed memory.
#include "screens/screen_model.h"
#include "screens/graphs/graphs.h"

#include "screens/PlainGraph.h"
#include "screens/ScreenWindow.h"
#include "screens/gl/document_views.h"
#include "screens/gl/gl_screens.h"
#include "screens/gl/movies.h"
#include "screens/mouse_buttons.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/timebase.h"
#include "platform/Platform.h"
#include "platform/QtWindowFront.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPointer>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// What the screens made during the run: released at its end.
struct RunScreens {
    // These hold the views for the whole run. Elsewhere, in ex.glview1, twindows and so on, a view
    // is a bare pointer, so nothing outside this list may delete one.
    std::vector<std::unique_ptr<PlainGraph>> views;
    // A QPointer turns null when its object is deleted, so a window already closed by a statement
    // is skipped at the end of the run instead of being deleted twice.
    std::vector<QPointer<QObject>> windows;
    std::vector<QPointer<PictureDocument>> documents;
};

// One list for the whole process, built on the first call and shared by every function here that
// makes or releases a screen.
RunScreens &made()
{
    static RunScreens r;
    return r;
}

// Callers pass 0 or 1. An index past the last display falls back to the first one, and with no
// display at all a 1920 x 1080 rectangle stands in.
QRect display_rect(int index)
{
    const QList<QRect> d = platform::current().displays();
    if (index < d.size())
        return d.at(index);
    return d.isEmpty() ? QRect(0, 0, 1920, 1080) : d.first();
}

// A platform rectangle (y up from the bottom of display 1) as a window geometry (y down).
QRect window_rect(const TCL_EXECUTE &ex, double x, double yUp, double w, double h)
{
    const QRect d1 = display_rect(0);
    // With scrnys1 = 1080, yUp = 100 and h = 300 the top edge is 680 rows below the top of display
    // 1. The sizes are cut to whole pixels and kept at 1 or more.
    return QRect(d1.x() + int(x), d1.y() + int(ex.scrnys1 - yUp - h), std::max(int(w), 1), std::max(int(h), 1));
}

// A screen window (or, without a windowing system, an object that stands for one).
QObject *make_window(const QRect &geometry, bool frameless, const QString &title, const QColor &bg);
void raise_window(QObject *window);

QObject *make_window(const QRect &geometry, bool frameless, const QString &title, const QColor &bg)
{
    QObject *w = nullptr;
    if (widgets_available()) {
        auto *sw = new ScreenWindow(geometry, frameless, title, bg);
        raise_window(sw);
        w = sw;
    } else {
        // The plain object keeps the window pointers non-null, so the tests on ex.window1 and the
        // like behave the same without a windowing system. The casts to QWidget fail on it, which
        // skips the real window work.
        w = new QObject;
        w->setObjectName(title);
    }
    // Every window is recorded here, including one that ends up in no slot of the interpreter, so
    // the end of the run still finds it.
    made().windows.push_back(w);
    return w;
}

// Deletes at once, not through the event loop. The caller must set its own pointers to the window
// to null; only the QPointer in made() clears itself.
void close_window(QObject *window)
{
    if (!window)
        return;
    if (auto *w = qobject_cast<QWidget *>(window))
        w->hide();
    delete window;
}

void raise_window(QObject *window)
{
    // The cast gives null both for a null pointer and for the plain object used without a
    // windowing system, so callers need not test first.
    if (auto *w = qobject_cast<QWidget *>(window)) {
        // A screen the user minimised comes back on the screen: the subject would otherwise see nothing.
        platform::showInFront(w, false);
        // The offscreen platform has no stacking order (and says so for every window).
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            w->raise();
            w->activateWindow();
        }
    }
}

void hide_window(QObject *window)
{
    if (auto *w = qobject_cast<QWidget *>(window))
        w->hide();
}

// Gives null for a null pointer and for an object of another class, so a caller tests one result
// to cover "no target" and "not a drawing view".
PlainGraph *as_view(QObject *o)
{
    return qobject_cast<PlainGraph *>(o);
}

// A new screen view of the interpreter in a window: its size, the interpreter's font, its colour table.
PlainGraph *make_view(TCL_EXECUTE &ex, QObject *window, int w, int h)
{
    auto view = std::make_unique<PlainGraph>(w, h);
    PlainGraph *v = view.get();
    v->tcle = &ex;
    v->font = ex.font;
    v->DefColtab();
    if (auto *sw = qobject_cast<ScreenWindow *>(window)) {
        sw->setView(v);
        sw->setFocus();
    }
    // Moving the unique_ptr does not move the view itself, so v stays valid here and when the list
    // grows later.
    made().views.push_back(std::move(view));
    return v;
}

QImage shown_by(QObject *view)
{
    const PlainGraph *v = as_view(view);
    return v ? v->shownImage() : QImage();
}

// The 16-bit form of a screen size, as the interpreter keeps it.
uint16_t size16(double v)
{
    return trunc_u16(v);
}

} // namespace

// Only stores the geometry; NewScreen opens the window from it when bit 0x8000 of its option is
// clear.
void SetScreenGeometry(TCL_EXECUTE &ex, uint16_t xs, uint16_t ys, int16_t xp, int16_t yp, const QString &title)
{
    // A negative xp centres on both axes and yp is ignored. An 800 x 600 screen on a 1920 x 1080
    // display gets 560 and 240. A screen as wide as the display gets xp = 0, which NewScreen takes
    // as a request for a frameless one.
    if (xp < 0) {
        xp = int16_t((int(ex.scrnxs1) - int(xs)) / 2);
        yp = int16_t((int(ex.scrnys1) - int(ys)) / 2);
    }
    ex.scrnxs = xs;
    ex.scrnys = ys;
    ex.scrnxp = uint16_t(xp);
    ex.scrnyp = uint16_t(yp);
    ex.windowtitle = title;
}

// Bit 0x8000 splits this into two jobs. When it is clear, the main screen and perhaps a second one
// are opened from the geometry stored in ex, and the position, size and title arguments are not
// read. When it is set, those arguments describe one extra screen for the slot in the low two
// bits.
void NewScreen(TCL_EXECUTE &ex, uint16_t option, double xp, double yp, double xs, double ys, const QString &title)
{
    const QColor white(Qt::white), black(Qt::black);
    if (!(option & 0x8000)) {
        // Both coordinates must be non-zero for a framed window; a zero in either one gives a
        // frameless screen at the top left of display 1.
        const bool windowed = ex.scrnxp != 0 && ex.scrnyp != 0;
        if (windowed) {
            // scrnyp counts down from the top while window_rect wants the bottom edge counted up:
            // 1080 - 240 - 600 = 240.
            const double y = double(ex.scrnys1) - ex.scrnyp - ex.scrnys;
            const bool pair = option & 0x0400;
            ex.window1 = make_window(window_rect(ex, ex.scrnxp, y, ex.scrnxs, ex.scrnys), false,
                                     pair ? ex.windowtitle + QStringLiteral(" 1") : ex.windowtitle, white);
            if (pair) {
                // The second window of a pair stands 10 pixels to the right of the first. Bit
                // 0x0200 puts it underneath instead, 25 pixels below: with y = 240 and a height of
                // 600, y2 = -385 and the top lands at row 865, which is 240 + 600 + 25.
                double x2 = double(ex.scrnxp) + ex.scrnxs + 10, y2 = y;
                if (option & 0x0200) {
                    x2 = ex.scrnxp;
                    y2 = y - 25 - ex.scrnys;
                }
                ex.window2 = make_window(window_rect(ex, x2, y2, ex.scrnxs, ex.scrnys), false,
                                         ex.windowtitle + QStringLiteral(" 2"), white);
                ex.w2_is_screen = 0;
            }
        } else {
            ex.window1 = make_window(window_rect(ex, 0, double(ex.scrnys1) - ex.scrnys, ex.scrnxs, ex.scrnys), true,
                                     ex.windowtitle, white);
        }
        // An OpenGL screen (bit 8) gets an OpenGL view; the drawing view is made otherwise.
        if ((option & 0x0100) && !(option & 0x0002))
            make_opengl_view(ex, ex.window1, ex.scrnxs, ex.scrnys);
        // With 0x0100 and 0x0002 both set, screen 1 still gets a drawing view and the OpenGL view
        // goes into the second screen below.
        if (!(option & 0x0100) || (option & 0x0002)) {
            PlainGraph *v = make_view(ex, ex.window1, ex.scrnxs, ex.scrnys);
            ex.glview1 = v;
            ex.glview = v;
            v->ClrScreen(7);
            v->setNeedsDisplay();
            if ((option & 0x0400) && ex.window2) {
                PlainGraph *v2 = make_view(ex, ex.window2, ex.scrnxs, ex.scrnys);
                ex.glview2 = v2;
                ex.session2 = ex.window2;
                ex.scrnxs2 = ex.scrnxs;
                ex.scrnys2 = ex.scrnys;
                ex.w2_is_screen = 0;
                v2->ClrScreen(7);
            }
        }
        // The second-display screen is made only if such a display exists. Its window fills that
        // display, while the view inside takes its size from scrnxs2 and scrnys2.
        if ((option & 0x0002) && ex.numscreens > 1) {
            const QRect d2 = display_rect(1);
            ex.window2 = make_window(d2, true, QString(), black);
            ex.session2 = ex.window2;
            ex.w2_is_screen = 1;
            if (option & 0x0100)
                make_opengl_view(ex, ex.window2, ex.scrnxs2, ex.scrnys2);
            else {
                PlainGraph *v2 = make_view(ex, ex.window2, ex.scrnxs2, ex.scrnys2);
                ex.glview2 = v2;
                v2->ClrScreen(7);
            }
        } else if (!(option & 0x0400)) {
            // SetScreen looks at window2 before it selects screen 2, so a null here makes a later
            // request for that screen keep the current target.
            ex.window2 = nullptr;
            ex.session2 = nullptr;
        }
        ex.session1 = ex.window1;
        platform::current().runLoopSlice(0.0001);
        return;
    }

    // One extra screen in slot n (0: in no slot).
    const int n = option & 3;
    QString name = title;
    // A width of zero means "use the stored geometry": slot 1 takes that of the main screen, the
    // others the second screen's size at position 0, 0, which leads to the frameless branch below.
    // A given size is stored instead, so a later call with zero finds it.
    if (xs == 0) {
        if (n == 1) {
            xp = ex.scrnxp;
            yp = ex.scrnyp;
            xs = ex.scrnxs;
            ys = ex.scrnys;
        } else {
            xs = ex.scrnxs2;
            ys = ex.scrnys2;
            xp = yp = 0;
        }
        name = ex.windowtitle;
    } else if (n == 1) {
        ex.scrnxs = size16(xs);
        ex.scrnys = size16(ys);
    } else {
        ex.scrnxs2 = size16(xs);
        ex.scrnys2 = size16(ys);
    }
    const double H = (n == 1 || (option & 0x0004)) ? ex.scrnys1 : ex.scrnys2;
    QObject *window = nullptr;
    // As for the main screen, both coordinates must be non-zero for a window at a chosen place. An
    // empty name makes that window frameless.
    if (xp != 0 && yp != 0) {
        window = make_window(window_rect(ex, xp, H - yp - ys, xs, ys), name.isEmpty(), name, QColor(Qt::white));
        if (option & 0x0008)
            ex.forcew2only = 1;
        if ((option & 0x0010) && !name.isEmpty()) {
            // A see-through overlay above the current screen: no shadow, no mouse, a third opaque.
            if (auto *w = qobject_cast<QWidget *>(window)) {
                w->setWindowFlag(Qt::WindowStaysOnTopHint);
                w->setWindowFlag(Qt::WindowTransparentForInput);
                w->setWindowOpacity(0.3);
                // Qt hides a widget when its window flags change, so it has to be shown again
                // after the two calls above.
                w->show();
            }
        }
    } else if (n == 1) {
        window = make_window(window_rect(ex, 0, double(ex.scrnys1) - ys, xs, ys), true, name, QColor(Qt::white));
    } else {
        window = make_window(window_rect(ex, ex.scrnxs1, double(ex.scrnys2) - ys, xs, ys), true, name,
                             QColor(Qt::white));
    }
    // Stays null for an OpenGL screen, and the slot's glview is then set to null too. In that case
    // ex.glview is not changed here.
    PlainGraph *v = nullptr;
    if (!(option & 0x0100)) {
        v = make_view(ex, window, size16(xs), size16(ys));
        ex.glview = v;
        v->focus = FOCUS_VIEW;
    } else {
        make_opengl_view(ex, window, size16(xs), size16(ys));
    }
    // Filling a slot does not close the window that was there before; it stays listed in made()
    // until the run ends. With n = 0 no slot is filled and the new view is reachable only as the
    // current target.
    if (n == 2) {
        ex.glview2 = v;
        ex.window2 = window;
        ex.session2 = v ? window : nullptr;
        if (v)
            v->ClrScreen(7);
    } else if (n == 3) {
        ex.window3 = window;
        ex.glview3 = v;
        ex.session3 = window;
        if (v)
            v->ClrScreen(7);
        raise_window(window);
    } else if (n == 1) {
        ex.window1 = window;
        ex.glview1 = v;
        ex.session1 = window;
        if (v)
            v->ClrScreen(7);
    }
    if (!(option & 0x0100)) {
        // Screen 1 keeps the keyboard unless the new window was asked to the front.
        if (ex.window1 && !(option & 0x0004))
            raise_window(ex.window1);
        else
            raise_window(window);
    }
    platform::current().runLoopSlice(0.0001);
}

// Chooses where drawing goes: 0 or -1 is screen 1, -2 and -3 are screens 2 and 3, and 1 to 31 is a
// picture buffer, made here if it does not exist yet.
void SetScreen(TCL_EXECUTE &ex, int16_t n, double xs, double ys)
{
    bool followBuffer = false;
    // Bit 0x80 asks the target to take on the buffer's size: 133 means buffer 5 with that wish.
    // The test for n > 0 is needed because small negative numbers such as -1 have this bit set as
    // well.
    if (n > 0 && (n & 0x80)) {
        n = int16_t(n & ~0x80);
        followBuffer = true;
    }
    if (n == 0 || n == -1) {
        ex.glview = ex.glview1;
        if (PlainGraph *v = as_view(ex.glview)) {
            // The logical size may have been changed by a buffer or by a picture document from
            // NewWindow; going back to screen 1 restores it.
            v->scrnxs = ex.scrnxs;
            v->scrnys = ex.scrnys;
            v->tscrnys = ex.scrnys;
        }
    } else if (n == -2) {
        // Without a second window the target stays the same view, but the end of this function
        // still turns it away from any buffer or document.
        if (ex.window2)
            ex.glview = ex.glview2;
    } else if (n == -3) {
        if (ex.window3)
            ex.glview = ex.glview3;
    } else if (n >= 1 && n <= 31) {
        PlainGraph *target = as_view(ex.glview);
        PICBUFF &b = picpars[n - 1];
        // A buffer that already holds a picture keeps it, and xs and ys are then ignored.
        if (!b.image.isNull()) {
            if (followBuffer && target) {
                target->scrnxs = uint16_t(b.XS);
                target->scrnys = uint16_t(b.YS);
                target->tscrnys = uint16_t(b.YS);
                target->focus = FOCUS_VIEW;
            }
        } else {
            int w = trunc32(xs), h = trunc32(ys);
            // A zero width borrows the target's logical size. With no target both stay 0, and the
            // test below then makes no buffer.
            if (xs == 0) {
                w = target ? target->scrnxs : 0;
                h = target ? target->scrnys : 0;
            }
            // A buffer of no size (or one beyond the 16-bit sizes) is not made.
            if (w > 0 && h > 0 && w <= 32767 && h <= 32767) {
                QImage img(w, h, QImage::Format_RGB32);
                const QColor c = target ? target->entry(0) : QColor(Qt::black);
                if (target)
                    target->setRGBiColor(0);
                img.fill(c);
                PlainGraph::setBufferPicture(n, img);
                // The limit of 32767 tested above is what lets these sizes fit in 16 bits without
                // wrapping.
                b.XS = b.DXS = int16_t(w);
                b.YS = b.DYS = int16_t(h);
            }
        }
    }
    if (PlainGraph *target = as_view(ex.glview)) {
        // A buffer number is kept only if the buffer really has a picture, so a failed creation or
        // a number out of range selects 0. Clearing pv detaches the view from a picture document
        // without closing that document.
        target->screen = (n >= 1 && n <= 31 && !picpars[n - 1].image.isNull()) ? n : 0;
        target->pv = nullptr;
    }
}

// A negative n closes only the picture document of the current target, 0 closes all three slots,
// and 1 to 3 close one slot.
void CloseScreen(TCL_EXECUTE &ex, int16_t n)
{
    if (n < 0) {
        if (PlainGraph *v = as_view(ex.glview); v && v->pv) {
            // The view keeps the buffer number that NewWindow gave it, so it still has a place to
            // draw. The entry in made() clears itself.
            delete v->pv.data();
            v->pv = nullptr;
        }
        return;
    }
    // The views stay alive until the run ends (a statement may still name one); only the windows go.
    // An OpenGL view goes before its window, so no statement can draw into the window's context after.
    if (n == 0 || n == 1) {
        // ex.glview may go on naming the closed view, which is still held in made(); only the slot
        // pointers are cleared.
        if (ex.glview1) {
            close_window(ex.window1);
            ex.glview1 = ex.window1 = ex.session1 = nullptr;
        }
        if (ex.oglview) {
            close_opengl_view(ex);
            close_window(ex.window1);
            ex.window1 = ex.session1 = nullptr;
        }
    }
    if (n == 0 || n == 2) {
        if (ex.glview2) {
            close_window(ex.window2);
            ex.glview2 = ex.window2 = ex.session2 = nullptr;
        }
        if (ex.oglview) {
            // The window has to be asked for before the OpenGL view is closed. It may sit in any
            // of the slots, so each slot is compared with it and cleared before the window is
            // deleted.
            QObject *w = opengl_view_window(ex);
            close_opengl_view(ex);
            for (QObject **slot : {&ex.window1, &ex.window2, &ex.window3})
                if (*slot == w)
                    *slot = nullptr;
            for (QObject **slot : {&ex.session1, &ex.session2, &ex.session3})
                if (*slot == w)
                    *slot = nullptr;
            close_window(w);
        }
        ex.forcew2only = 0;
    }
    if (n == 0 || n == 3) {
        if (ex.glview3) {
            close_window(ex.window3);
            ex.glview3 = ex.window3 = ex.session3 = nullptr;
        }
    }
}

// The sign of n picks the source: a positive n copies from a buffer, -1 or -3 from screen 1, -2 or
// -4 from screen 2. With xp = 0 the whole buffer numbered by the absolute value of n is drawn over
// the target instead.
void DrawScreen(TCL_EXECUTE &ex, int16_t n, int16_t xp, int16_t yp, int16_t xs, int16_t ys, int16_t dxp, int16_t dyp)
{
    PlainGraph *v = as_view(ex.glview);
    const int an = n < 0 ? -n : n;
    if (n == 0 || an > 31 || !v)
        return;
    const double H = v->scrnys;
    if (xp == 0) {
        const PICBUFF &b = picpars[an - 1];
        if (!b.image.isNull()) {
            // An implicitly shared copy keeps the source pixels as they were, even if the painting
            // below changes the same buffer.
            const QImage src = b.image;
            v->LockFocus();
            if (QPainter *p = v->painter()) {
                p->save();
                // Source replaces the pixels instead of blending them. A non-zero yp selects
                // Clear, which wipes the area whatever the picture holds.
                p->setCompositionMode(yp == 0 ? QPainter::CompositionMode_Source : QPainter::CompositionMode_Clear);
                // The picture is stretched to the logical size and set against the bottom edge:
                // with a target 600 high and scrnys = 400 it starts at row 200.
                p->drawImage(QRectF(0, v->targetHeight() - double(v->scrnys), v->scrnxs, v->scrnys), src);
                p->restore();
            }
            v->UnlockFocus();
        }
        v->display();
        return;
    }
    // yp counts down from the top, while Window2Image takes y up from the bottom.
    const QRectF R(xp, H - yp - ys, xs, ys);
    if (n == -1 || n == -3) {
        Window2Image(ex, 1, R);
        v->display();
        return;
    }
    if (n == -2 || n == -4) {
        Window2Image(ex, 2, R);
        v->display();
        return;
    }
    if (n >= 1 && !picpars[n - 1].image.isNull()) {
        const PICBUFF &b = picpars[n - 1];
        // The source rectangle in the buffer's own coordinates (y up), then in the picture's (y down).
        const QRectF S(std::max<int>(xp, 0) - 1, double(b.YS) - yp - ys, xs, ys);
        // Where YS equals the picture's height the two flips cancel out: with 600 rows, yp = 100
        // and ys = 50, S.y is 450 and the first row copied is 600 - 450 - 50 = 100. Columns count
        // from 1, so xp = 1 is column 0.
        const QRectF Sq(S.x(), b.image.height() - S.y() - S.height(), S.width(), S.height());
        // A separate picture is cut out first, so source and destination may be the same buffer
        // and may overlap.
        const QImage src = b.image.copy(Sq.toAlignedRect());
        v->LockFocus();
        if (QPainter *p = v->painter()) {
            const int th = v->targetHeight();
            // A dxp of zero puts the piece back at the place it was taken from. This draws with
            // the painter's current mode, whereas the branch below replaces the pixels outright.
            if (dxp == 0) {
                p->drawImage(QRectF(S.x(), th - S.y() - S.height(), S.width(), S.height()), src);
            } else {
                bool framed = false;
                // The sign of dyp is only a request for a frame and must be removed before the
                // position is computed.
                if (dyp < 0) {
                    dyp = int16_t(-dyp);
                    framed = true;
                }
                // Destinations count from 1 as well: with H and th both 600, dyp = 11 and ys = 50,
                // D.y is 540 and the top row is 10.
                const QRectF D(dxp - 1, H - (dyp - 1) - ys, xs, ys);
                const QRectF Dq(D.x(), th - D.y() - D.height(), D.width(), D.height());
                p->save();
                p->setCompositionMode(QPainter::CompositionMode_Source);
                p->drawImage(Dq, src);
                p->restore();
                if (framed) {
                    // A one-pixel frame just inside the destination, in the current colour.
                    p->save();
                    p->setRenderHint(QPainter::Antialiasing, false);
                    const QRect r = Dq.toAlignedRect();
                    const QColor c = v->currentColor();
                    // right() and bottom() of a QRect name the last pixel inside it, so all four
                    // strips lie within the copied area.
                    p->fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
                    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
                    p->fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
                    p->fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
                    p->restore();
                }
            }
        }
        v->Screendirty();
        v->UnlockFocus();
        return;
    }
    v->display();
}

// n = 1 reads screen 1 and any other number screen 2. The result is a null picture if that screen
// has no drawing view.
QImage ImageFromScreen(TCL_EXECUTE &ex, int16_t n)
{
    // What the window shows: the back-store with the controls, strip charts, value displays and viewer
    // panels that lie over it.
    const PlainGraph *v = as_view(n == 1 ? ex.glview1 : ex.glview2);
    if (!v)
        return QImage();
    QImage img = v->shownImage();
    const QWidget *w = v->mywindow.data();
    if (img.isNull() || !w)
        return img;
    const QList<QWidget *> children = w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    bool any = false;
    for (const QWidget *c : children)
        any = any || c->isVisibleTo(w);
    // With nothing visible on top, the back-store picture is already the answer and the conversion
    // is saved.
    if (!any)
        return img;
    img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    // The view sits at the bottom of its window, so controls are shifted up by the unused rows: in
    // a window 1080 high with a view of 600, top is 480 and a control at y = 500 is painted at row
    // 20.
    const int top = w->height() - v->tscrnys;
    for (QWidget *c : children)
        if (c->isVisibleTo(w) && !c->isWindow() && !is_window_media(c))
            c->render(&p, QPoint(c->x(), c->y() - top));
    // Qt allows one active painter on an image at a time, so this one must finish before the media
    // are laid over the picture.
    p.end();
    // Movies and HTML views: the pictures they show now.
    overlay_window_media(const_cast<QWidget *>(w), img, QPoint(0, -top));
    return img;
}

// Copies a rectangle, measured up from the bottom, from a screen into the current target's store.
// It asks for no repaint, so DrawScreen calls display() afterwards.
void Window2Image(TCL_EXECUTE &ex, int16_t n, const QRectF &rect)
{
    if (n <= 0)
        return;
    PlainGraph *dst = as_view(ex.glview);
    const QImage src = shown_by(n <= 1 ? ex.glview1 : ex.glview2);
    if (!dst || src.isNull())
        return;
    const QRectF from(rect.x(), src.height() - rect.y() - rect.height(), rect.width(), rect.height());
    // Source and store may differ in height, so each is flipped with its own: for y = 0 and a
    // height of 50 the rows start at 550 in a picture of 600 and at 1030 in one of 1080.
    const QRectF to(rect.x(), dst->store.height() - rect.y() - rect.height(), rect.width(), rect.height());
    // The piece is copied out before painting starts, because the source screen can also be the
    // target.
    const QImage part = src.copy(from.toAlignedRect());
    QPainter p(&dst->store);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(to, part);
}

// The low two bits of flags choose the kind: 0 opens a picture document, 1 shows a PDF file, and 2
// or 3 lays a picture over the current view.
void NewWindow(TCL_EXECUTE &ex, int16_t n, double xp, double yp, double xs, double ys, const QString &text,
               uint32_t flags)
{
    PlainGraph *v = as_view(ex.glview);
    // A number outside the buffer range falls back to buffer 1.
    const int p = (n >= 1 && n <= NUM_PICBUFFS) ? n : 1;
    switch (flags & 3) {
    case 0: {
        // A picture document of the window's size, white, that the current target then draws into; the
        // buffer number is where drawing goes once the user has closed the window.
        const QRect F = window_rect(ex, xp, double(ex.scrnys1) - yp - ys, xs, ys);
        const int w = std::max(trunc32(xs), 1), h = std::max(trunc32(ys), 1);
        QImage picture(std::min(w, 32767), std::min(h, 32767), QImage::Format_RGB32);
        picture.fill(Qt::white);
        auto *doc = new PictureWindow(F, text, picture);
        // Held by QPointer because the document can be deleted elsewhere, by CloseScreen for one.
        made().documents.push_back(doc);
        if (flags & 8)
            if (QWidget *w = doc->window())
                raise_window(w);
        if (v) {
            // The view takes the document's size so that coordinates fit it; selecting screen 1
            // with SetScreen later puts that screen's own size back.
            v->screen = int16_t(p);
            v->pv = doc;
            v->scrnxs = size16(xs);
            v->scrnys = size16(ys);
            v->tscrnys = size16(ys);
        }
        break;
    }
    case 1:
        // The PDF file's pages in a scrolling area of the current screen (a screen without a window has
        // nowhere to show them).
        if (v && v->mywindow) {
            // This comes down to window height - tscrnys + yp: in a window of 1080 with a view of
            // 600 and yp = 50, the area starts at row 530.
            const int top = v->mywindow->height() - (int(v->tscrnys) - trunc32(yp) - trunc32(ys)) - trunc32(ys);
            make_pdf_scroll_view(v->mywindow.data(), ex.ConstructPath(text), trunc32(xp), top, trunc32(xs),
                                 trunc32(ys));
        }
        break;
    default: {
        if (!v)
            break;
        QImage picture;
        if (!text.isEmpty())
            picture = read_picture_file(ex.ConstructPath(text));
        // An empty name and a file that could not be read end up the same way: a plain picture of
        // the wanted size in colour 7.
        if (picture.isNull()) {
            const int w = std::max(trunc32(xs), 1), h = std::max(trunc32(ys), 1);
            picture = QImage(std::min(w, 32767), std::min(h, 32767), QImage::Format_ARGB32_Premultiplied);
            picture.fill(v->entry(7));
        } else {
            picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        auto ov = std::make_unique<OverlayPicture>();
        ov->image = picture;
        ov->rect = QRect(int(xp), int(yp), std::max(int(xs), 1), std::max(int(ys), 1));
        // Takes the place of any overlay the view already had; a view holds one at a time.
        v->overlayview = std::move(ov);
        v->setNeedsDisplay();
        break;
    }
    }
}

// Negative numbers select a main screen: -1 or -2 raises it and makes it the target, and lower
// ones do nothing. Otherwise n names an entry of twindows, and flags says what to do with it.
void WCopy(TCL_EXECUTE &ex, int16_t n, int16_t flags)
{
    if (n == -1) {
        raise_window(ex.window1);
        ex.glview = ex.glview1;
        return;
    }
    if (n == -2) {
        raise_window(ex.window2);
        ex.glview = ex.glview2;
        return;
    }
    if (n < 0)
        return;
    // Zero and numbers past the end use the first entry.
    const int k = (n >= 1 && n <= NUM_TWINDOWS) ? n - 1 : 0;
    TWINDOW &slot = twindows[k];
    switch (flags) {
    // The new screen takes over the geometry, frame and title of the current one but not its
    // picture: it starts cleared. The entry is overwritten without closing the window it named
    // before.
    case 0: {
        PlainGraph *v = as_view(ex.glview);
        if (!v)
            return;
        QRect geometry(0, 0, v->scrnxs, v->scrnys);
        bool frameless = true;
        QString title;
        if (auto *w = qobject_cast<ScreenWindow *>(v->mywindow.data())) {
            geometry = w->geometry();
            frameless = w->frameless();
            title = w->windowTitle();
        }
        QObject *window = make_window(geometry, frameless, title, QColor(Qt::white));
        PlainGraph *copy = make_view(ex, window, geometry.width(), geometry.height());
        // make_view sized the view by the window, which can be larger than the logical size, so
        // the logical size is taken from the original.
        copy->scrnxs = v->scrnxs;
        copy->scrnys = copy->tscrnys = v->scrnys;
        slot.WND = window;
        slot.PLG = copy;
        ex.glview = copy;
        copy->ClrScreen(7);
        raise_window(window);
        break;
    }
    case 1:
        if (slot.WND) {
            close_window(slot.WND);
            // The entry must not keep a pointer to the deleted window. The view lives on in
            // made(), so ex.glview may still name it.
            slot.WND = nullptr;
            slot.PLG = nullptr;
        }
        break;
    case 2:
        raise_window(slot.WND);
        if (slot.PLG)
            ex.glview = slot.PLG;
        break;
    case 3:
        if (slot.PLG)
            ex.glview = slot.PLG;
        break;
    case 4: hide_window(ex.window1); break;
    case 5: hide_window(ex.window2); break;
    case 6: raise_window(ex.window1); break;
    case 7: raise_window(ex.window2); break;
    // The view becomes the target although its window is hidden, so a script can draw without
    // showing it.
    case 8:
        hide_window(slot.WND);
        if (slot.PLG)
            ex.glview = slot.PLG;
        break;
    default: break;
    }
}

void FlushScreen(TCL_EXECUTE &ex, int16_t mode)
{
    // Mode 3 only handles pending events. Other modes go to both the drawing view and the OpenGL
    // view.
    if (mode == 3) {
        ex.w32rloop();
        return;
    }
    if (PlainGraph *v = as_view(ex.glview))
        v->DoFlush(mode);
    flush_opengl_view(ex, mode);
}

void Store2PDF(TCL_EXECUTE &ex, const QString &path, uint16_t flags, double /*scale*/)
{
    PlainGraph *v = as_view(ex.glview);
    if (!v)
        return;
    // Cut to the logical size, which may be smaller than the view's full picture.
    const QImage img = v->shownImage().copy(0, 0, v->scrnxs, v->scrnys);
    QPdfWriter pdf(path);
    // At 72 dots per inch one device unit is one point, so the sizes below can be used directly as
    // page coordinates.
    pdf.setResolution(72);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                  (flags & 1) ? QPageLayout::Landscape : QPageLayout::Portrait,
                                  QMarginsF(1, 1, 1, 1), QPageLayout::Point));
    QPainter p;
    // Starting fails, for example, when the file cannot be written; the function then returns
    // without reporting it.
    if (!p.begin(&pdf))
        return;
    // The view is printed at one point per pixel; a view larger than the page is scaled to fit it.
    const QRectF page = pdf.pageLayout().paintRect(QPageLayout::Point);
    // The cap of 1.0 means small views are never enlarged. A4 upright leaves about 593 x 840
    // points inside the margins, so a view of 1186 x 800 is halved. The inner max keeps an empty
    // picture from dividing by zero.
    const double scale = std::min({1.0, page.width() / std::max(1, img.width()), page.height() / std::max(1, img.height())});
    const QSizeF size(img.width() * scale, img.height() * scale);
    QPointF at(0, 0);
    // Bit 2 leaves the picture at the top left; otherwise it is centred in the printable area.
    if (!(flags & 2))
        at = QPointF((page.width() - size.width()) / 2, (page.height() - size.height()) / 2);
    p.drawImage(QRectF(at, size), img);
    p.end();
}

// Stores pixels of buffer b in array a: one pixel as four fractions when w is 0, the average of a
// block as four fractions, or, for a negative b, each pixel of the block as three.
void GetPixel(TCL_EXECUTE &, int16_t b, int16_t a, double x, double y, double w, double h)
{
    const bool block = b < 0;
    if (block)
        b = int16_t(-b);
    if (b < 1 || b > NUM_PICBUFFS || a < 1 || a > NUM_ABUFFERS)
        return;
    ABUFF &arr = abuffers[a - 1];
    // Worked out as a double so that a large block cannot overflow before it is compared: 10 x 10
    // pixels need 300 values.
    const double need = block ? w * h * 3 : 4;
    if (!arr.ADRESS || double(arr.SIZE) < need)
        return;
    const QImage &src = picpars[b - 1].image;
    if (src.isNull())
        return;
    // Red, green, blue and alpha as fractions; an opaque picture has alpha 1 whatever its depth. A pixel
    // outside the picture reads as nothing rather than as memory behind it.
    const QImage px = src.convertToFormat(QImage::Format_RGBA8888);
    const bool opaque = !src.hasAlphaChannel();
    auto read = [&](double fx, double fy, float out[4]) {
        // The coordinates become unsigned 16-bit numbers, so only the upper bounds need a test.
        const int ix = trunc_u16(fx), iy = trunc_u16(fy);
        if (ix >= px.width() || iy >= px.height()) {
            out[0] = out[1] = out[2] = out[3] = 0;
            return;
        }
        const uchar *p = px.constScanLine(iy) + 4 * ix;
        out[0] = float(p[0] / 255.0);
        out[1] = float(p[1] / 255.0);
        out[2] = float(p[2] / 255.0);
        out[3] = opaque ? 1.0f : float(p[3] / 255.0);
    };
    float c[4];
    if (w == 0) {
        read(x, y, c);
        for (int i = 0; i < 4; ++i)
            arr.ADRESS[i] = c[i];
        return;
    }
    const int iw = trunc32(w), ih = trunc32(h);
    if (block) {
        for (int r = 0; r < ih; ++r)
            for (int col = 0; col < iw; ++col) {
                read(x + col, y + r, c);
                // Values are stored row by row, three to a pixel: in a block 10 wide, row 2 and
                // column 3 start at index 69.
                const size_t at = size_t(r * iw + col) * 3;
                arr.ADRESS[at] = c[0];
                arr.ADRESS[at + 1] = c[1];
                arr.ADRESS[at + 2] = c[2];
            }
        return;
    }
    // The average of a block of no pixels would divide by zero: nothing is stored.
    if (iw <= 0 || ih <= 0)
        return;
    // Pixels outside the picture add nothing but still count in the divisor, so a block half
    // outside comes out at half strength.
    float sum[4] = {0, 0, 0, 0};
    for (int r = 0; r < ih; ++r)
        for (int col = 0; col < iw; ++col) {
            read(x + col, y + r, c);
            for (int i = 0; i < 4; ++i)
                sum[i] += c[i];
        }
    const double n = w * h;
    for (int i = 0; i < 4; ++i)
        arr.ADRESS[i] = sum[i] / n;
}

// Waits until a key code other than 0 arrives. A result of 0 means the wait was broken off, and
// the error has then already been set.
int32_t GetKey(TCL_EXECUTE &ex)
{
    const platform::AskingFor asking(platform::Asking::Key);
    for (;;) {
        if (const int k = platform::current().nextKey())
            return k;
        // Waiting for a key must not shut out the stop chord.
        if (ex.break_prog()) {
            ex.fail(RT_BREAK_ERROR);
            return 0;
        }
        // Between looks at the keyboard the windows and background tasks get their turn, so the
        // program does not freeze while it waits.
        platform::current().runLoopSlice(0.01);
        bgtasks();
    }
}

int32_t GetMouse(TCL_EXECUTE &ex, int16_t what)
{
    // The buttons as they are now: the window system's events that came meanwhile are handled first,
    // so that a loop that reads nothing but the buttons still sees them change (as MKEY does).
    if (what == 0) {
        ex.w32rloop();
        return mouse_buttons::query();
    }
    if (what != 1 && what != 2)
        return 0;
    // Qt can only tell the cursor's position when a GUI application object exists; without one the
    // answer is 0.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    const QPoint global = QCursor::pos();
    PlainGraph *v = as_view(ex.glview);
    // The location in the target's window: x from its left edge, y from its top measured with the
    // target's logical height.
    double x = global.x(), yUp = double(ex.scrnys1) - global.y();
    if (v && v->mywindow) {
        const QPoint local = v->mywindow->mapFromGlobal(global);
        x = local.x();
        yUp = double(v->mywindow->height()) - local.y();
    }
    if (what == 1)
        return trunc32(x);
    const double scrnys = v ? v->scrnys : ex.scrnys;
    // In a window 1080 high with a view of 600, a cursor 500 rows down gives yUp = 580 and the
    // answer 20, its distance from the top of the view.
    return trunc32(scrnys - yUp);
}

uint32_t GetCntrlKeys(TCL_EXECUTE &ex)
{
    // Pending events are handled first so that the flags read next are up to date.
    ex.w32rloop();
    const uint32_t f = platform::current().modifierFlags();
    // The script's own bits are built up from the platform's and add together: shift with option
    // gives 0x500.
    uint32_t keys = 0;
    if (f & platform::MOD_SHIFT)
        keys |= 0x100;
    if (f & platform::MOD_CONTROL)
        keys |= 0x200;
    if (f & platform::MOD_OPTION)
        keys |= 0x400;
    if (f & platform::MOD_COMMAND)
        keys |= 0x800;
    return keys;
}

// Counts from the top left of display 1, with y downwards, unlike window_rect.
void SetMousePos(double x, double y)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const QRect d1 = display_rect(0);
    QCursor::setPos(d1.x() + trunc32(x), d1.y() + trunc32(y));
}

void SetFocus(TCL_EXECUTE &ex, int16_t flags)
{
    const PlainGraph *v1 = as_view(ex.glview1), *v2 = as_view(ex.glview2);
    switch (flags & 3) {
    case 1:
        if (!ex.window1)
            return;
        // The window is raised and activated first, since a widget receives the keyboard only in
        // an active window.
        raise_window(ex.window1);
        if (auto *w = qobject_cast<QWidget *>(ex.window1))
            w->setFocus();
        if ((flags & 8) && v1)
            SetMousePos(v1->scrnxs / 2, v1->scrnys / 2);
        break;
    case 2:
        if (!ex.window2)
            return;
        raise_window(ex.window2);
        if (auto *w = qobject_cast<QWidget *>(ex.window2))
            w->setFocus();
        // The centre is worked out as if screen 2 lay directly to the right of screen 1: with
        // widths of 1920 and 1280, x is 2560.
        if ((flags & 8) && v2)
            SetMousePos((v1 ? v1->scrnxs : 0) + v2->scrnxs / 2, v2->scrnys / 2);
        break;
    default: break;
    }
}

void close_all_screens(TCL_EXECUTE &ex)
{
    PlainGraph::KillPicts();
    // These entries name windows and views that are about to go, so they are emptied first.
    for (TWINDOW &t : twindows)
        t = TWINDOW{};
    RunScreens &r = made();
    // Picture documents outlive the run: their windows stay until the user closes them (a document
    // without a window goes now).
    for (QPointer<PictureDocument> &d : r.documents) {
        auto *doc = qobject_cast<PictureWindow *>(d.data());
        if (d && !(doc && doc->window()))
            delete d.data();
    }
    for (QPointer<QObject> &w : r.windows)
        close_window(w.data());
    // The list does not own the documents, so clearing it leaves those with an open window alive.
    r.documents.clear();
    r.windows.clear();
    // The interpreter's references go before the views they name.
    ex.window1 = ex.window2 = ex.window3 = nullptr;
    ex.session1 = ex.session2 = ex.session3 = nullptr;
    ex.glview1 = ex.glview2 = ex.glview3 = nullptr;
    // The cast looks into the object, so it must run while the views still exist, before the list
    // is cleared.
    if (as_view(ex.glview))
        ex.glview = nullptr;
    r.views.clear();
}

// Goes further than close_all_screens: picture documents are deleted even if their windows are
// open, and the buffers are emptied. It is given no interpreter, so pointers that one still holds
// to these screens are not cleared here and must not be used afterwards.
void screens_reset()
{
    graphs_reset();
    viewer_reset();
    RunScreens &r = made();
    for (QPointer<PictureDocument> &d : r.documents)
        delete d.data();
    for (QPointer<QObject> &w : r.windows)
        close_window(w.data());
    // Frees the views, after the windows that showed them have been deleted.
    r = RunScreens{};
    PlainGraph::KillPicts();
    // A fresh entry drops the picture together with its sizes, so SetScreen will make the buffer
    // anew.
    for (PICBUFF &b : picpars)
        b = PICBUFF{};
}
