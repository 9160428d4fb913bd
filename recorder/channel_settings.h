// The channel and viewer settings statements on the recorder's tables (online injections, the display
// settings of the loaded recording's channels, the channel sets), registered with the engine.
#pragma once

#include <cstdint>

void register_channel_settings_extension();
// The online engine's injections into a channel's next results (CHAN, HCHAN, LCHAN, PCHAN); none until it
// installs them.
void set_channel_injections(void (*chan)(int16_t, int16_t), void (*hchan)(int16_t, int16_t),
                            void (*lchan)(int16_t, int16_t), void (*pchan)(int16_t, int16_t));
