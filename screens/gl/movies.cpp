// Movie placement: the two movie slots of the script screens and the small movie layer they drive.
#include "screens/gl/movies.h"

#include "screens/PlainGraph.h"
#include "screens/gl/movie_module.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "platform/module.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <cstdint>

namespace {

// Maps the script's two movie slots onto fixed aliases and passes their calls to the player
// module. Opening an existing file loads the module; the other layer calls look it up and give
// false, 0 or nothing while it is absent. Each slot has a flag, set from the result of playing,
// that gates its stop, query, position and rate calls, so playing must come first. Measuring a
// file borrows a third alias, and captures get the movies' current pictures painted in.
constexpr int ALIAS_1 = 1234, ALIAS_2 = 4321;
constexpr int ALIAS_SIZE = 9999; // the short open of MOVSIZ

bool movie_open = false, movie_open2 = false;

int alias_of(int16_t num)
{
    return num <= 0 ? ALIAS_1 : ALIAS_2;
}

// Splits num exactly as alias_of does; if the two differed, one slot's flag would gate the other
// slot's movie.
bool &open_flag(int16_t num)
{
    return num <= 0 ? movie_open : movie_open2;
}

// The movie module: loaded by the first open; every other call finds nothing open while it is not loaded.
movie_layer::PlayerModule *player()
{
    return module::if_loaded<movie_layer::PlayerModule>("movies");
}

} // namespace

namespace movie_layer {

bool OpenMovie(const QString &path, int alias, int &width, int &height, int64_t &lengthMs)
{
    width = height = 0;
    lengthMs = 0;
    // A file that is not there needs no module to fail.
    if (!QFileInfo(path).isFile()) {
        // The module's open closes the alias before anything else; doing the same here keeps an
        // earlier movie from playing on after a failed open.
        StopMovie(alias);
        return false;
    }
    auto *p = module::get<PlayerModule>("movies");
    return p && p->open(path, alias, width, height, lengthMs);
}

bool PlayMovie(int alias, int x, int y, int w, int h, QWidget *window)
{
    auto *p = player();
    return p && p->play(alias, x, y, w, h, window);
}

void StopMovie(int alias)
{
    if (auto *p = player())
        p->stop(alias);
}

bool isMoviePlaying(int alias)
{
    auto *p = player();
    return p && p->isPlaying(alias);
}

int64_t currentTime(int alias)
{
    auto *p = player();
    return p ? p->currentTime(alias) : 0;
}

int64_t duration(int alias)
{
    auto *p = player();
    return p ? p->duration(alias) : 0;
}

void SetTime(int alias, double ms)
{
    if (auto *p = player())
        p->setTime(alias, ms);
}

void SetRate(int alias, double rate)
{
    if (auto *p = player())
        p->setRate(alias, rate);
}

} // namespace movie_layer

bool PlayMovie(TCL_EXECUTE &ex, const QString &path, int16_t xp, int16_t yp, double xs, double ys, int16_t num)
{
    const int alias = alias_of(num);
    int w = 0, h = 0;
    int64_t length = 0;
    if (!movie_layer::OpenMovie(path, alias, w, h, length))
        return false;
    // Negative sizes are factors of the movie's own size.
    if (xs < 0)
        xs = std::fabs(xs) * w;
    // Each size is judged on its own: ys of -0.5 on a movie 480 pixels high gives 240, while a
    // positive ys is taken as it stands.
    if (ys < 0)
        ys = std::fabs(ys) * h;
    int16_t sx = int16_t(int32_t(xs)), sy = int16_t(int32_t(ys));
    PlainGraph *view = current_view(ex);
    QWidget *window = view ? view->mywindow.data() : nullptr;
    if (!window)
        window = qobject_cast<QWidget *>(ex.window1);
    // Without a view the position and size pass on unconverted, and a width of 0 fills the whole
    // window, whatever the height.
    if (view) {
        view->Transform_Pos(xp, yp, sx, sy);
    } else if (sx == 0 && window) {
        xp = yp = 0;
        sx = int16_t(window->width());
        sy = int16_t(window->height());
    }
    const bool ok = movie_layer::PlayMovie(alias, xp, yp, sx, sy, window);
    open_flag(num) = ok;
    return ok;
}

void StopMovie(int16_t num)
{
    bool &flag = open_flag(num);
    if (!flag)
        return;
    movie_layer::StopMovie(alias_of(num));
    flag = false;
}

bool isMoviePlaying(int16_t num)
{
    return open_flag(num) && movie_layer::isMoviePlaying(alias_of(num));
}

double GMovieMilliseconds(int16_t num)
{
    // The cast to 32 bits makes the value wrap to 0 at 4294967296 ms.
    return open_flag(num) ? double(uint32_t(movie_layer::currentTime(alias_of(num)))) : 0.0;
}

double GMovieTMilliseconds(int16_t num)
{
    return open_flag(num) ? double(uint32_t(movie_layer::duration(alias_of(num)))) : 0.0;
}

void SetMoviePosition(double ms, int16_t num)
{
    if (open_flag(num))
        movie_layer::SetTime(alias_of(num), ms);
}

void SetMovieRate(double rate, int16_t num)
{
    if (open_flag(num))
        movie_layer::SetRate(alias_of(num), rate);
}

bool MovieSize(const QString &path, int16_t vw, int16_t vh, int16_t vl)
{
    const auto variable = [](int16_t n) { return n >= 1 && n <= NUM_BUFFERS; };
    // Checked before the file is opened, so a bad variable number costs no load and leaves the
    // buffers untouched.
    if (!variable(vw) || !variable(vh))
        return false;
    int w = 0, h = 0;
    int64_t length = 0;
    const bool ok = movie_layer::OpenMovie(path, ALIAS_SIZE, w, h, length);
    // Closed whether or not the open succeeded; the size and length are already in locals, and the
    // slots' own aliases are not disturbed.
    movie_layer::StopMovie(ALIAS_SIZE);
    if (!ok)
        return false;
    buffers[vw - 1] = w;
    buffers[vh - 1] = h;
    // The length is optional: a vl of 0, for instance, skips it and the call still succeeds.
    if (variable(vl))
        buffers[vl - 1] = double(length);
    return true;
}

bool is_window_media(const QWidget *child)
{
    // By class name: neither kind of view needs its module loaded to be recognised.
    return child->inherits("MovieView") || child->inherits("QVideoWidget") || child->inherits("QWebEngineView");
}

void overlay_window_media(QWidget *window, QImage &capture, QPoint offset)
{
    if (!window || capture.isNull() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Grabbing from the display needs the xcb platform and a window that is showing; otherwise the
    // widget is asked to paint itself.
    const bool displayGrab = QGuiApplication::platformName() == QLatin1String("xcb") && window->isVisible();
    QPainter painter(&capture);
    for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisibleTo(window) || child->isWindow())
            continue;
        // r lies in the capture, onWindow in the window: with an offset of (0, 20), a child at
        // (10, 30) is painted at (10, 50) but grabbed from (10, 30).
        const QRect r = child->geometry().translated(offset);
        const QRect onWindow = child->geometry();
        if (child->inherits("MovieView") || child->inherits("QVideoWidget")) {
            // A movie (whose module made the view): the picture it shows now, at its place and size.
            auto *p = player();
            const QImage frame = p ? p->picture(child) : QImage();
            if (!frame.isNull())
                painter.drawImage(r, frame);
            continue;
        }
        if (!child->inherits("QWebEngineView"))
            continue;
        QPixmap picture;
        if (displayGrab && window->screen())
            picture = window->screen()->grabWindow(window->winId(), onWindow.x(), onWindow.y(), onWindow.width(),
                                                   onWindow.height());
        // Also reached when the display grab was tried and came back empty.
        if (picture.isNull())
            picture = child->grab();
        if (!picture.isNull())
            painter.drawPixmap(r.topLeft(), picture);
    }
}

void CloseOPenMovies()
{
    // 0 and 2 merely pick the first and second slot by the num <= 0 rule.
    if (movie_open)
        StopMovie(0);
    if (movie_open2)
        StopMovie(2);
    // Whatever a failed open left behind goes too.
    if (auto *p = player())
        p->closeAll();
}
