// The media module (libkolv_media.so, devices/media/modules/): the sound slots and the video capture over
// Qt Multimedia, loaded when a script first plays a sound file or starts a capture. Its calls are those of
// sound_slots.h and capture.h.
#pragma once

#include <cstdint>

class QString;
class QWidget;

namespace media_module {

class Media {
public:
    virtual int32_t playSound(const QString &path, int slot, double volume) = 0;
    virtual void stopSound(int slot) = 0;
    virtual bool isPlaying(int slot) = 0;
    virtual void stopAllSounds() = 0;

    virtual bool startCapture(int16_t x, int16_t y, int16_t w, int16_t h, QWidget *window, const QString &path,
                              int16_t coding, int16_t device) = 0;
    virtual void stopCapture() = 0;
    virtual bool previewing() = 0;

protected:
    ~Media() = default;
};

} // namespace media_module
