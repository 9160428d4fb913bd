// The module of the movie layer: QMediaPlayer into a QVideoWidget (the GStreamer or FFmpeg backend), a
// QVideoSink taking the first picture while a movie is opened.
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
#include <QPointer>
#include <QStringList>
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

    bool play(int alias, int x, int y, int w, int h, QWidget *window) override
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
