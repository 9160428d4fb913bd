// The named system sounds that scripts play by code: BEEP, the automatic variables at their limits and
// the script timers' sound codes. They go to the platform's named sounds.
#pragma once

#include <QString>

#include <cstdint>

// The named system sound of a PlaySoundA code (-16 .. -1; any other code "Frog").
QString system_sound_name(int16_t code);
// Plays it at volumePercent of full loudness (held to 0 .. 100).
void play_system_sound(int16_t code, double volumePercent = 100.0);
