// The module of the movie layer: QMediaPlayer (the GStreamer or FFmpeg backend) into one QVideoSink per
// movie, made when the movie is opened, whose pictures a movie view paints on the screen.
#include "screens/gl/movie_module.h"

#include "platform/module_entry.h"

#include <QApplication>
#include <QAudioDevice>
#include <QCameraDevice>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPainter>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <QWidget>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>

namespace {

// The bound on opening a file, in milliseconds, as the station sets it.
int open_timeout_ms()
{
    return movie_layer::open_timeout_seconds(qgetenv(movie_layer::OPEN_TIMEOUT_VARIABLE)) * 1000;
}

// How often the wait for an opening file looks at the player when no event comes meanwhile.
constexpr int OPEN_LOOK_MS = 10;

// A movie's view on a screen: paints the latest picture of the movie's sink, scaled to the view. The
// player keeps the sink it was opened with for its whole life. A view with a sink of its own
// (QVideoWidget) would hand the running player a second sink, whose pipeline element is replaced once
// more when the view's window is exposed and reports its rendering hardware; in a display that has just
// started, that exchange can leave a movie that never paints a picture.
class MovieView final : public QWidget {
    Q_OBJECT
public:
    MovieView(QVideoSink *sink, QWidget *parent) : QWidget(parent), frame(sink->videoFrame())
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // The sink reports pictures from the media service's threads: queued to this view's thread.
        connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &f) {
            frame = f;
            update();
        });
    }
    // The picture shown now (null before the first).
    QImage picture() const { return frame.isValid() ? frame.toImage() : QImage(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QImage img = picture();
        if (img.isNull()) {
            p.fillRect(rect(), Qt::black);
            return;
        }
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), img);
    }

private:
    QVideoFrame frame;
};

struct OpenedMovie {
    std::unique_ptr<QVideoSink> sink; // the movie's pictures, from the first one taken at open
    std::unique_ptr<QMediaPlayer> player;
    QPointer<QWidget> widget;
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

void close_alias(int alias)
{
    auto &m = opened();
    auto it = m.find(alias);
    if (it == m.end())
        return;
    if (it->second.player)
        it->second.player->stop();
    if (QWidget *w = it->second.widget.data()) {
        w->hide();
        delete w;
    }
    m.erase(it);
}

class Player final : public movie_layer::PlayerModule {
public:
    bool open(const QString &path, int alias, int &width, int &height, int64_t &lengthMs) override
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
        const int timeoutMs = open_timeout_ms();
        // The media service works in threads of its own: the wait sleeps until an event comes or the next
        // look is due, leaving the processor to them (a wait that spun would take a whole processor from
        // a busy machine while the movie opens).
        QTimer look;
        look.start(OPEN_LOOK_MS);
        QElapsedTimer t;
        t.start();
        bool prerolled = false;
        // The media service reports the file loaded before it has always read the length and the picture
        // size (a file opened a second time answers from its cache and loads at once): wait for both,
        // within the same bound.
        for (;;) {
            const QMediaPlayer::MediaStatus s = player->mediaStatus();
            if (s == QMediaPlayer::InvalidMedia || player->error() != QMediaPlayer::NoError)
                return false;
            const bool loaded =
                s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia || s == QMediaPlayer::EndOfMedia;
            // A movie with pictures is ready once its first picture has reached the sink: the media service
            // has then finished pausing at the start. Playing a movie whose pause is still under way can
            // leave it standing at 0 for good, its picture never shown.
            const bool pictureReady = !player->hasVideo() || (prerolled && sink->videoFrame().isValid());
            if (loaded && player->duration() > 0 && pictureReady &&
                (!player->hasVideo() || picture_size(*player, *sink).isValid()))
                break;
            // The first picture reaches the sink once the movie stands paused at its start.
            if (loaded && player->hasVideo() && !prerolled) {
                player->pause();
                prerolled = true;
            }
            if (t.elapsed() > timeoutMs) {
                if (loaded && player->duration() > 0)
                    break; // a picture size that never comes: the movie still plays
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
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

    bool play(int alias, int x, int y, int w, int h, QWidget *window) override
    {
        auto it = opened().find(alias);
        if (it == opened().end() || !it->second.player)
            return false;
        OpenedMovie &m = it->second;
        if (window && m.sink && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            auto *v = new MovieView(m.sink.get(), window);
            v->setGeometry(x, y, std::max(w, 1), std::max(h, 1));
            v->setAttribute(Qt::WA_TransparentForMouseEvents);
            v->show();
            v->raise();
            m.widget = v;
        }
        m.player->play();
        playing = true;
        return true;
    }

    void stop(int alias) override { close_alias(alias); }

    bool isPlaying(int alias) override
    {
        auto it = opened().find(alias);
        return it != opened().end() && it->second.player &&
               it->second.player->playbackState() == QMediaPlayer::PlayingState;
    }

    int64_t currentTime(int alias) override
    {
        auto it = opened().find(alias);
        return it != opened().end() && it->second.player ? it->second.player->position() : 0;
    }

    int64_t duration(int alias) override
    {
        auto it = opened().find(alias);
        return it != opened().end() ? it->second.length : 0;
    }

    void setTime(int alias, double ms) override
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

    void setRate(int alias, double rate) override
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

    void closeAll() override
    {
        while (!opened().empty())
            close_alias(opened().begin()->first);
        playing = false;
    }

    QImage picture(QWidget *view) override
    {
        if (auto *movie = qobject_cast<MovieView *>(view))
            return movie->picture();
        auto *video = qobject_cast<QVideoWidget *>(view);
        return video && video->videoSink() ? video->videoSink()->videoFrame().toImage() : QImage();
    }

    QStringList captureDevices(bool video) override
    {
        QStringList names;
        if (video)
            for (const QCameraDevice &d : QMediaDevices::videoInputs())
                names << d.description();
        else
            for (const QAudioDevice &d : QMediaDevices::audioInputs())
                names << d.description();
        return names;
    }
};

Player player;

} // namespace

KOLV_MODULE_ENTRY(movies, movie_layer::PlayerModule, player)

#include "movie_player.moc"
