// The OpenGL views of a run and the statements of the OpenGL screens, sprites, movies and display timing.
// Each handler reads its operands in program order, converts them and calls one operation.
#include "screens/gl/gl_screens.h"

#include "screens/PlainGraph.h"
#include "screens/gl/OpenGLView.h"
#include "screens/gl/movies.h"
#include "screens/gl/sprites.h"
#include "screens/gl/vbl.h"
#include "screens/statement_operands.h"

#include "engine/convert.h"
#include "engine/extension.h"
#include "platform/Platform.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace {

// The OpenGL views made during the run; released at its end (or when their screen closes).
std::vector<std::unique_ptr<OpenGLView>> &gl_views()
{
    static std::vector<std::unique_ptr<OpenGLView>> v;
    return v;
}

OpenGLView *ogl(const TCL_EXECUTE &ex)
{
    return qobject_cast<OpenGLView *>(ex.oglview);
}

// Reads the statement's numbers; the current OpenGL view when they were read and there is one.
template <size_t N>
OpenGLView *ogl_with_numbers(TCL_EXECUTE &ex, PC_P &ic, double (&v)[N])
{
    return read_numbers(ex, ic, v) ? ogl(ex) : nullptr;
}

void h_ogl_setup(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[3];
    if (OpenGLView *g = ogl_with_numbers(ex, ic, v))
        g->setup(v[0], v[1], v[2]);
}

void h_ogl_pers(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[6];
    if (OpenGLView *g = ogl_with_numbers(ex, ic, v))
        g->pers(v);
}

void h_ogl_clr(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[4];
    if (OpenGLView *g = ogl_with_numbers(ex, ic, v))
        g->clr(v[0], v[1], v[2], v[3]);
}

void h_ogl_draw(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[5];
    if (OpenGLView *g = ogl_with_numbers(ex, ic, v))
        g->xdraw(v);
}

void h_ogl_move(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[3];
    if (OpenGLView *g = ogl_with_numbers(ex, ic, v))
        g->MoveTo(v[0], v[1], v[2]);
}

// OGL_LINE x, y, z, colour, width.
void h_ogl_line(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[5];
    if (OpenGLView *g = ogl_with_numbers(ex, ic, v))
        g->LineTo(v[0], v[1], v[2], trunc_u16(v[3]), v[4]);
}

// OGL_CIRCLE x, y, z, radius, fill colour, line colour, flags.
void h_ogl_circle(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[7];
    if (OpenGLView *g = ogl_with_numbers(ex, ic, v))
        g->Circle(v[0], v[1], v[2], v[3], trunc_u16(v[4]), trunc_u16(v[5]), trunc_u16(v[6]));
}

// OGL_TEXT text, x, y, size, text colour, box colour, width, height, frame colour, flags.
void h_ogl_text(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString s = ex.getstr(ic);
    double v[9];
    if (ex.rterror || !read_numbers(ex, ic, v))
        return;
    if (OpenGLView *g = ogl(ex))
        g->Text(s, v[0], v[1], trunc16(v[2]), v[5], v[6], trunc16(v[3]), trunc16(v[4]), trunc16(v[7]),
                trunc_u16(v[8]));
}

// SPRITEN sprite, pnum, file, panz, xs, ys: a load error shows its code and the run goes on.
void h_spriten(TCL_EXECUTE &ex, PC_P &ic)
{
    double a[2], b[3];
    QString file;
    if (!read_numbers_text_numbers(ex, ic, a, file, b))
        return;
    PlainGraph *view = current_view(ex);
    if (!view)
        return;
    const QString path = file.contains(u'&') ? file : ex.ConstructPath(file);
    const int r = NewSprite(view, trunc16(a[0]), a[1], path, trunc16(b[0]), trunc16(b[1]), trunc16(b[2]));
    if (r != 0)
        platform::current().alert(QStringLiteral("Sprite loading error"),
                                  QStringLiteral("Id: %1").arg(uint32_t(r)), {QStringLiteral("OK")});
}

// SPRITES sprite, x, y, size, angle, text, xs, ys.
void h_sprites(TCL_EXECUTE &ex, PC_P &ic)
{
    double a[5], b[2];
    QString text;
    if (!read_numbers_text_numbers(ex, ic, a, text, b))
        return;
    MoveSprite(current_view(ex), trunc16(a[0]), a[1], a[2], a[3], a[4], text, b[0], b[1]);
}

void h_kill_sprites(TCL_EXECUTE &, PC_P &)
{
    KillSprites();
}

double fn_sprite(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[3];
    if (!read_numbers(ex, ic, v))
        return 0;
    return GetSprite(current_view(ex), trunc16(v[0]), v[1], v[2]);
}

// PLAY MOVIE / MOVIE2 file, x, y, w, h, num: a movie that cannot be opened ends the run with the file
// error; an empty name changes nothing.
template <uint16_t slot>
void h_play_movie(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString file = ex.getstr(ic);
    double v[5];
    if (ex.rterror || !read_numbers(ex, ic, v))
        return;
    // An empty name asks the view to play the movie it has; the view offers no such request, so nothing
    // changes and the run goes on.
    if (file.isEmpty())
        return;
    const int16_t num = slot == 0 ? trunc16(v[4]) : int16_t(2);
    if (!PlayMovie(ex, ex.ConstructPath(file), trunc16(v[0]), trunc16(v[1]), v[2], v[3], num))
        ex.fail(RT_FILE_ERROR);
}

// STOP MOVIE / MOVIE2 (an optional number, unused).
template <uint16_t slot>
void h_stop_movie(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.getnum(ic);
    if (!ex.rterror)
        StopMovie(slot);
}

// MTIME = t, MTIME2 = t: the movie's position in milliseconds; MRATE = r, MRATE2 = r: its speed. Only
// the "=" form acts.
template <void (*Set)(double, int16_t), int16_t num>
void h_movie_setting(TCL_EXECUTE &ex, PC_P &ic)
{
    const uint16_t op = ex.rd16(ic);
    const double v = ex.getnum(ic);
    if (!ex.rterror && op == OP_EQU)
        Set(v, num);
}

// MOVSIZ file, width variable, height variable, third number: a file that cannot be opened or a variable
// number outside 1 .. 1000 changes nothing and the run goes on.
void h_movsiz(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString file = ex.getstr(ic);
    double v[3];
    if (ex.rterror || !read_numbers(ex, ic, v))
        return;
    MovieSize(ex.ConstructPath(file), trunc16(v[0]), trunc16(v[1]), trunc16(v[2]));
}

template <int16_t num>
double fn_mtime(TCL_EXECUTE &, PC_P &)
{
    return GMovieMilliseconds(num);
}

template <int16_t num>
double fn_mttime(TCL_EXECUTE &, PC_P &)
{
    return GMovieTMilliseconds(num);
}

void statements(HandlerTable &t)
{
    t[I_MTIME_R] = h_movie_setting<SetMoviePosition, 0>;
    t[I_MTIME2_R] = h_movie_setting<SetMoviePosition, 2>;
    t[I_MRATE_R] = h_movie_setting<SetMovieRate, 0>;
    t[I_MRATE2_R] = h_movie_setting<SetMovieRate, 2>;
    t[I_MOVIESIZ] = h_movsiz;
    t[I_OGL_SETUP] = h_ogl_setup;
    t[I_OGL_PERS] = h_ogl_pers;
    t[I_OGL_CLR] = h_ogl_clr;
    t[I_OGL_DRAW] = h_ogl_draw;
    t[I_OGL_MOVE] = h_ogl_move;
    t[I_OGL_LINE] = h_ogl_line;
    t[I_OGL_CIRCLE] = h_ogl_circle;
    t[I_OGL_TEXT] = h_ogl_text;
    t[I_SPRITEN] = h_spriten;
    t[I_SPRITES] = h_sprites;
}

void second_keywords(SecondKeywordTable &t)
{
    t.set(I_KILL, I_SPRITES, h_kill_sprites);
    t.set(I_PLAY, I_MOVIE, h_play_movie<0>);
    t.set(I_PLAY, I_MOVIE2, h_play_movie<2>);
    t.set(I_STOP, I_MOVIE, h_stop_movie<0>);
    t.set(I_STOP, I_MOVIE2, h_stop_movie<2>);
}

void values(ValueHandlerTable &t)
{
    t[I_SPRITE_A] = fn_sprite;
    t[I_MTIME_A] = fn_mtime<0>;
    t[I_MTIME2_A] = fn_mtime<2>;
    t[I_MTTIME_A] = fn_mttime<0>;
    t[I_MTTIME2_A] = fn_mttime<2>;
}

void run_end(TCL_EXECUTE &ex)
{
    KillSprites();
    CloseOPenMovies();
    getvbl(11, 0);
    ex.oglview = nullptr;
    gl_views().clear();
}

} // namespace

OpenGLView *make_opengl_view(TCL_EXECUTE &ex, QObject *window, double w, double h)
{
    auto view = std::make_unique<OpenGLView>(w, h);
    OpenGLView *v = view.get();
    v->attach(qobject_cast<QWidget *>(window));
    gl_views().push_back(std::move(view));
    ex.oglview = v;
    return v;
}

QObject *opengl_view_window(const TCL_EXECUTE &ex)
{
    const OpenGLView *v = ogl(ex);
    return v ? v->window.data() : nullptr;
}

void close_opengl_view(TCL_EXECUTE &ex)
{
    OpenGLView *v = ogl(ex);
    ex.oglview = nullptr;
    if (!v)
        return;
    std::vector<std::unique_ptr<OpenGLView>> &views = gl_views();
    for (auto it = views.begin(); it != views.end(); ++it)
        if (it->get() == v) {
            views.erase(it);
            break;
        }
}

void flush_opengl_view(TCL_EXECUTE &ex, int16_t mode)
{
    if (OpenGLView *v = ogl(ex))
        v->DoFlush(mode);
}

void register_screens_gl_extension()
{
    EngineExtension e;
    e.name = "screens-gl";
    e.statements = statements;
    e.secondKeywords = second_keywords;
    e.values = values;
    e.runEnd = run_end;
    e.queries.getvbl = [](uint16_t op, uint16_t screen) { return getvbl(op, screen); };
    e.queries.moviePlaying = [](QObject *, uint16_t slot) { return isMoviePlaying(int16_t(slot)); };
    register_extension(e);
}
