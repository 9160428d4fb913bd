// The device links as the script engine reaches them: the UDP and TCP statements, values and string items,
// registered through the engine's extension point.
#pragma once

// Registers the socket statements, values and string items with the engine (idempotent).
void register_devices_extension();
