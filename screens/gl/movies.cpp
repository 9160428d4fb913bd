// Movie placement: the two movie slots of the script screens and the small movie layer they drive.
#include "screens/gl/movies.h"

#include "screens/PlainGraph.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QPointer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>

namespace {

constexpr int ALIAS_1 = 1234, ALIAS_2 = 4321;
constexpr int ALIAS_SIZE = 9999; // the short open of MOVSIZ
// How long opening a file may take before it counts as a file that cannot be played: a damaged or
// unreadable file must not hang the run.
constexpr int OPEN_TIMEOUT_MS = 5000;

struct OpenedMovie {
    std::unique_ptr<QVideoSink> sink; // takes the first picture while the movie is opened
    std::unique_ptr<QMediaPlayer> player;
    QPointer<QVideoWidget> widget;
    int64_t length = 0; // kept at open
};

// Set by a movie that starts playing and by a rate other than 0; cleared by the rate 0. A new position
// pauses the movie there while it is clear.
bool playing = false;

// The pixel size of the movie's picture: from its metadata, its first video track, or the first picture
// the media service delivered.
QSize picture_size(const QMediaPlayer &p, const QVideoSink &sink)
{
    QSize size = sink.videoSize();
    if (size.isValid() && !size.isEmpty())
        return size;
    size = p.metaData().value(QMediaMetaData::Resolution).toSize();
    if (!size.isValid())
        for (const QMediaMetaData &track : p.videoTracks()) {
            size = track.value(QMediaMetaData::Resolution).toSize();
            if (size.isValid())
                break;
        }
    return size;
}

std::map<int, OpenedMovie> &opened()
{
    static std::map<int, OpenedMovie> m;
    return m;
}

bool movie_open = false, movie_open2 = false;

int alias_of(int16_t num)
{
    return num <= 0 ? ALIAS_1 : ALIAS_2;
}

bool &open_flag(int16_t num)
{
    return num <= 0 ? movie_open : movie_open2;
}

void close_alias(int alias)
{
    auto &m = opened();
    auto it = m.find(alias);
    if (it == m.end())
        return;
    if (it->second.player)
        it->second.player->stop();
    if (QVideoWidget *w = it->second.widget.data()) {
        w->hide();
        delete w;
    }
    m.erase(it);
}

} // namespace

namespace movie_layer {

bool OpenMovie(const QString &path, int alias, int &width, int &height, int64_t &lengthMs)
{
    width = height = 0;
    lengthMs = 0;
    close_alias(alias);
    if (!QFileInfo(path).isFile())
        return false;
    auto sink = std::make_unique<QVideoSink>();
    auto player = std::make_unique<QMediaPlayer>();
    player->setVideoSink(sink.get());
    player->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    QElapsedTimer t;
    t.start();
    bool prerolled = false;
    // The media service reports the file loaded before it has always read the length and the picture
    // size (a file opened a second time answers from its cache and loads at once): wait for both, within
    // the same bound.
    for (;;) {
        const QMediaPlayer::MediaStatus s = player->mediaStatus();
        if (s == QMediaPlayer::InvalidMedia || player->error() != QMediaPlayer::NoError)
            return false;
        const bool loaded =
            s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia || s == QMediaPlayer::EndOfMedia;
        if (loaded && player->duration() > 0 && (!player->hasVideo() || picture_size(*player, *sink).isValid()))
            break;
        // The first picture reaches the sink once the movie stands paused at its start.
        if (loaded && player->hasVideo() && !prerolled) {
            player->pause();
            prerolled = true;
        }
        if (t.elapsed() > OPEN_TIMEOUT_MS) {
            if (loaded && player->duration() > 0)
                break; // a picture size that never comes: the movie still plays
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    lengthMs = player->duration();
    const QSize size = picture_size(*player, *sink);
    if (size.isValid()) {
        width = size.width();
        height = size.height();
    }
    OpenedMovie &m = opened()[alias];
    m.player = std::move(player);
    m.sink = std::move(sink);
    m.length = lengthMs;
    return true;
}

bool PlayMovie(int alias, int x, int y, int w, int h, QWidget *window)
{
    auto it = opened().find(alias);
    if (it == opened().end() || !it->second.player)
        return false;
    OpenedMovie &m = it->second;
    if (window && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        auto *v = new QVideoWidget(window);
        v->setAspectRatioMode(Qt::IgnoreAspectRatio);
        v->setGeometry(x, y, std::max(w, 1), std::max(h, 1));
        v->setAttribute(Qt::WA_TransparentForMouseEvents);
        m.player->setVideoOutput(v);
        v->show();
        v->raise();
        m.widget = v;
    }
    m.player->play();
    playing = true;
    return true;
}

void StopMovie(int alias)
{
    close_alias(alias);
}

bool isMoviePlaying(int alias)
{
    auto it = opened().find(alias);
    return it != opened().end() && it->second.player &&
           it->second.player->playbackState() == QMediaPlayer::PlayingState;
}

int64_t currentTime(int alias)
{
    auto it = opened().find(alias);
    return it != opened().end() && it->second.player ? it->second.player->position() : 0;
}

int64_t duration(int alias)
{
    auto it = opened().find(alias);
    return it != opened().end() ? it->second.length : 0;
}

void SetTime(int alias, double ms)
{
    auto it = opened().find(alias);
    if (it == opened().end() || !it->second.player)
        return;
    QMediaPlayer &p = *it->second.player;
    const double t = std::isfinite(ms) ? std::clamp(ms, 0.0, double(INT32_MAX)) : 0.0;
    p.setPosition(int64_t(t));
    if (playing)
        p.play();
    else
        p.pause();
}

void SetRate(int alias, double rate)
{
    auto it = opened().find(alias);
    if (it == opened().end() || !it->second.player)
        return;
    QMediaPlayer &p = *it->second.player;
    if (rate == 0) {
        p.pause();
        playing = false;
        return;
    }
    // Whole speed factors: 1 normal, 2 double speed. A rate whose whole part is 0 or below has no
    // factor the media service can play at; the movie plays on at the speed it has.
    const double whole = std::isfinite(rate) ? std::trunc(std::min(rate, 1000.0)) : 0.0;
    if (whole >= 1)
        p.setPlaybackRate(whole);
    p.play();
    playing = true;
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
    if (ys < 0)
        ys = std::fabs(ys) * h;
    int16_t sx = int16_t(int32_t(xs)), sy = int16_t(int32_t(ys));
    PlainGraph *view = current_view(ex);
    QWidget *window = view ? view->mywindow.data() : nullptr;
    if (!window)
        window = qobject_cast<QWidget *>(ex.window1);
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
    if (!variable(vw) || !variable(vh))
        return false;
    int w = 0, h = 0;
    int64_t length = 0;
    const bool ok = movie_layer::OpenMovie(path, ALIAS_SIZE, w, h, length);
    movie_layer::StopMovie(ALIAS_SIZE);
    if (!ok)
        return false;
    buffers[vw - 1] = w;
    buffers[vh - 1] = h;
    if (variable(vl))
        buffers[vl - 1] = double(length);
    return true;
}

bool is_window_media(const QWidget *child)
{
    return qobject_cast<const QVideoWidget *>(child) || child->inherits("QWebEngineView");
}

void overlay_window_media(QWidget *window, QImage &capture, QPoint offset)
{
    if (!window || capture.isNull() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const bool displayGrab = QGuiApplication::platformName() == QLatin1String("xcb") && window->isVisible();
    QPainter painter(&capture);
    for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisibleTo(window) || child->isWindow())
            continue;
        const QRect r = child->geometry().translated(offset);
        const QRect onWindow = child->geometry();
        if (auto *video = qobject_cast<QVideoWidget *>(child)) {
            // A movie: the picture it shows now, at its place and size.
            const QImage frame = video->videoSink() ? video->videoSink()->videoFrame().toImage() : QImage();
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
        if (picture.isNull())
            picture = child->grab();
        if (!picture.isNull())
            painter.drawPixmap(r.topLeft(), picture);
    }
}

void CloseOPenMovies()
{
    if (movie_open)
        StopMovie(0);
    if (movie_open2)
        StopMovie(2);
    // Whatever a failed open left behind goes too.
    for (int alias : {ALIAS_1, ALIAS_2, ALIAS_SIZE})
        close_alias(alias);
    playing = false;
}
