// Sound slots over QMediaPlayer with a QAudioOutput each, made when a slot is first used.
#include "devices/media/sound_slots.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <memory>

namespace sound_slots {
namespace {

// How long loading a file may take before it counts as a file that cannot be loaded.
constexpr int LOAD_TIMEOUT_MS = 5000;

struct Slot {
    std::unique_ptr<QAudioOutput> output;
    std::unique_ptr<QMediaPlayer> player;
};

std::array<Slot, NUM_SLOTS> &slot_table()
{
    static std::array<Slot, NUM_SLOTS> s;
    return s;
}

void release(Slot &s)
{
    if (s.player)
        s.player->stop();
    s.player.reset();
    s.output.reset();
}

// Waits until the player has read the file: true when it can be played.
bool wait_loaded(QMediaPlayer &p)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        const QMediaPlayer::MediaStatus s = p.mediaStatus();
        if (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia || s == QMediaPlayer::BufferingMedia)
            return true;
        if (s == QMediaPlayer::InvalidMedia || p.error() != QMediaPlayer::NoError)
            return false;
        if (t.elapsed() > LOAD_TIMEOUT_MS)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace

int32_t PlaySound(const QString &path, int slot, double volume)
{
    if (slot < 1 || slot > NUM_SLOTS)
        return -1;
    Slot &s = slot_table()[size_t(slot - 1)];
    release(s);
    if (path.isEmpty())
        return 0;
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable())
        return -1;
    s.output = std::make_unique<QAudioOutput>();
    s.player = std::make_unique<QMediaPlayer>();
    s.player->setAudioOutput(s.output.get());
    s.output->setVolume(float(std::min(volume, 100.0) / 100.0));
    s.player->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    if (!wait_loaded(*s.player)) {
        release(s);
        return -1;
    }
    s.player->play();
    return 0;
}

void StopSound(int slot)
{
    if (slot >= 1 && slot <= NUM_SLOTS)
        release(slot_table()[size_t(slot - 1)]);
}

bool isPlaying(int slot)
{
    if (slot < 1 || slot > NUM_SLOTS)
        return false;
    const Slot &s = slot_table()[size_t(slot - 1)];
    return s.player && s.player->playbackState() == QMediaPlayer::PlayingState;
}

void StopAll()
{
    for (Slot &s : slot_table())
        release(s);
}

} // namespace sound_slots
