// The device links as the script engine reaches them: the eBUS listener and the smart-meter reader on
// port 2, the eye-tracker mailbox and server client, the keyboard LCD panel and the joystick, registered
// through the engine's extension point. They sit above the port layer, so they are a library of their
// own beside the script sockets.
#pragma once

// Registers the statements, values, string items, run hooks and background polls (idempotent).
void register_device_links_extension();
