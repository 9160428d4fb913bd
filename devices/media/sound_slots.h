// The 32 sound slots: each plays one sound file at a time (Qt Multimedia).
#pragma once

#include <QString>

#include <cstdint>

namespace sound_slots {
constexpr int NUM_SLOTS = 32;
// Stops slot n (1..32; any other number is slot 1), loads the file into it and plays it at volume percent
// (100 full); an empty path only stops the slot. 0, or -1 when the file cannot be loaded.
int32_t PlaySound(const QString &path, int slot, double volume);
// Stops slot n; an empty slot or a number outside 1..32 does nothing.
void StopSound(int slot);
// Whether slot n still plays.
bool isPlaying(int slot);
// Stops and releases every slot (the end of a run).
void StopAll();
} // namespace sound_slots
