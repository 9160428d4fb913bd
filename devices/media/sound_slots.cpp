// The sound slots: the media module plays them; loaded by the first sound file a script plays, so while it
// is not loaded no slot plays.
#include "devices/media/sound_slots.h"

#include "devices/media/media_module.h"

#include "platform/module.h"

#include <QFileInfo>

namespace sound_slots {
namespace {

media_module::Media *media()
{
    return module::if_loaded<media_module::Media>("media");
}

} // namespace

int32_t PlaySound(const QString &path, int slot, double volume)
{
    // A number outside 1..32 (0 when a timer's sound names no slot) plays in the first slot.
    if (slot < 1 || slot > NUM_SLOTS)
        slot = 1;
    // Silencing a slot, or a file that cannot be loaded: the module is not needed for that.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
        StopSound(slot);
        return path.isEmpty() ? 0 : -1;
    }
    auto *m = module::get<media_module::Media>("media");
    return m ? m->playSound(path, slot, volume) : -1;
}

void StopSound(int slot)
{
    if (auto *m = media())
        m->stopSound(slot);
}

bool isPlaying(int slot)
{
    auto *m = media();
    return m && m->isPlaying(slot);
}

void StopAll()
{
    if (auto *m = media())
        m->stopAllSounds();
}

} // namespace sound_slots
