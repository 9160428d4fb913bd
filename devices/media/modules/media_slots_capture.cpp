// The module of the sound slots and the video capture: Qt Multimedia. Each sound slot is a QMediaPlayer
// with a QAudioOutput, made when the slot is first used; the capture previews a camera's live picture in a
// QVideoWidget and records it with a QMediaRecorder.
#include "devices/media/media_module.h"
#include "devices/media/sound_slots.h"

#include "platform/module_entry.h"

#include <QApplication>
#include <QAudioOutput>
#include <QCamera>
#include <QCameraDevice>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QPointer>
#include <QUrl>
#include <QVideoWidget>

#include <algorithm>
#include <array>
#include <memory>

namespace {

namespace players {

using sound_slots::NUM_SLOTS;

// How long loading a file may take before it counts as a file that cannot be loaded.
constexpr int LOAD_TIMEOUT_MS = 5000;

// The file outlives the player that reads it.
struct Slot {
    std::unique_ptr<QFile> file;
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
    s.file.reset();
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
    // The player reads the file through an open device, not by its name. Given a name, the media
    // service reads it in threads of its own, and one that reaches the sound's output while setSource()
    // is still starting the player blocks that call for good (about once in a few hundred loads on a
    // busy machine). Through a device the data comes on this thread's events, so nothing reaches the
    // output before setSource() has returned; it still plays on through waits and long statements.
    s.file = std::make_unique<QFile>(path);
    if (!s.file->open(QIODevice::ReadOnly)) {
        release(s);
        return -1;
    }
    s.player->setSourceDevice(s.file.get(), QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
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

} // namespace players

namespace camera {

bool capture_activ = false;

struct Preview {
    std::unique_ptr<QCamera> camera;
    std::unique_ptr<QMediaCaptureSession> session;
    std::unique_ptr<QMediaRecorder> recorder;
    QPointer<QVideoWidget> widget;
} preview;

void cap_record(const QString &path)
{
    if (preview.recorder) {
        preview.recorder->stop();
        preview.recorder.reset();
    }
    if (path.isEmpty() || !preview.session || !preview.camera)
        return;
    preview.recorder = std::make_unique<QMediaRecorder>();
    preview.session->setRecorder(preview.recorder.get());
    preview.recorder->setOutputLocation(QUrl::fromLocalFile(path));
    preview.recorder->record();
}

void cap_preview(int16_t x, int16_t y, int16_t w, int16_t h, QWidget *window, int index)
{
    if (index < 0) {
        cap_record(QString());
        if (preview.camera)
            preview.camera->stop();
        preview.session.reset();
        preview.camera.reset();
        delete preview.widget.data();
        return;
    }
    // Cameras and their picture need the window system.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (index >= cameras.size())
        return;
    preview.camera = std::make_unique<QCamera>(cameras.at(index));
    preview.session = std::make_unique<QMediaCaptureSession>();
    preview.session->setCamera(preview.camera.get());
    if (window) {
        auto *v = new QVideoWidget(window);
        v->setGeometry(x, y, std::max<int>(w, 1), std::max<int>(h, 1));
        v->setAttribute(Qt::WA_TransparentForMouseEvents);
        preview.session->setVideoOutput(v);
        v->show();
        v->raise();
        preview.widget = v;
    }
    preview.camera->start();
}

bool StartCapture(int16_t x, int16_t y, int16_t w, int16_t h, QWidget *window, const QString &path, int16_t,
                  int16_t device)
{
    if (!capture_activ) {
        cap_preview(x, y, w, h, window, device >= 1 && device <= 8 ? device - 1 : 0);
        capture_activ = true;
        if (!path.isEmpty())
            cap_record(path);
    } else {
        cap_record(path);
    }
    return true;
}

void StopCapture()
{
    if (!capture_activ)
        return;
    cap_preview(0, 0, 0, 0, nullptr, -1);
    capture_activ = false;
}

bool previewing()
{
    return capture_activ;
}

} // namespace camera

class Media final : public media_module::Media {
public:
    int32_t playSound(const QString &path, int slot, double volume) override
    {
        return players::PlaySound(path, slot, volume);
    }
    void stopSound(int slot) override { players::StopSound(slot); }
    bool isPlaying(int slot) override { return players::isPlaying(slot); }
    void stopAllSounds() override { players::StopAll(); }
    bool startCapture(int16_t x, int16_t y, int16_t w, int16_t h, QWidget *window, const QString &path,
                      int16_t coding, int16_t device) override
    {
        return camera::StartCapture(x, y, w, h, window, path, coding, device);
    }
    void stopCapture() override { camera::StopCapture(); }
    bool previewing() override { return camera::previewing(); }
};

Media media;

} // namespace

KOLV_MODULE_ENTRY(media, media_module::Media, media)
