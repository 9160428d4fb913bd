// The channel and viewer settings statements on the recorder's tables (online injections, the display
// settings of the loaded recording's channels, the channel sets), registered with the engine.
#pragma once

#include <cstdint>

void register_channel_settings_extension();
