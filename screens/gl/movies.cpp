// Movie placement: the two movie slots of the script screens and the small movie layer they drive.
#include "screens/gl/movies.h"

#include "screens/PlainGraph.h"

#include "engine/TCL_EXECUTE.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QVideoWidget>

#include <cmath>
#include <map>
#include <memory>

namespace {

constexpr int ALIAS_1 = 1234, ALIAS_2 = 4321;
// How long opening a file may take before it counts as a file that cannot be played: a damaged or
// unreadable file must not hang the run.
constexpr int OPEN_TIMEOUT_MS = 5000;

struct OpenedMovie {
    std::unique_ptr<QMediaPlayer> player;
    QPointer<QVideoWidget> widget;
};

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
    auto player = std::make_unique<QMediaPlayer>();
    player->setSource(QUrl::fromLocalFile(path));
    QElapsedTimer t;
    t.start();
    for (;;) {
        const QMediaPlayer::MediaStatus s = player->mediaStatus();
        if (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia || s == QMediaPlayer::EndOfMedia)
            break;
        if (s == QMediaPlayer::InvalidMedia || player->error() != QMediaPlayer::NoError)
            return false;
        if (t.elapsed() > OPEN_TIMEOUT_MS)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    lengthMs = player->duration();
    QSize size = player->metaData().value(QMediaMetaData::Resolution).toSize();
    if (!size.isValid())
        for (const QMediaMetaData &track : player->videoTracks()) {
            size = track.value(QMediaMetaData::Resolution).toSize();
            if (size.isValid())
                break;
        }
    if (size.isValid()) {
        width = size.width();
        height = size.height();
    }
    if (lengthMs <= 0)
        return false;
    OpenedMovie &m = opened()[alias];
    m.player = std::move(player);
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
    return it != opened().end() && it->second.player ? it->second.player->duration() : 0;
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

void CloseOPenMovies()
{
    if (movie_open)
        StopMovie(0);
    if (movie_open2)
        StopMovie(2);
    // Whatever a failed open left behind goes too.
    for (int alias : {ALIAS_1, ALIAS_2})
        close_alias(alias);
}
