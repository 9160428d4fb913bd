// The joystick: the position and buttons of the first joystick, read when a script asks for them (JOYX,
// JOYY, JOYZ, JOYV, JOYB); nothing polls it in the background. The device is the Linux joystick
// interface's /dev/input/js0, or the file that KOLVENRAST_JOYSTICK names; its event records are read
// without waiting at each value call. Without a device every value keeps its last value.
#pragma once

#include <cstdint>

extern int32_t wNumDevs;      // joysticks found at run start (0 or 1)
extern int32_t bDev1Attached; // result of the last position read (0 when it succeeded)
extern int32_t joyx, joyy, joyz, joyb;

// Run start: opens the device when there is one. Run end: closes it.
void init_joysticks();
void close_joysticks();
// Reads what the device reported since the last call into the values.
void upd_joy();

// Program-start state (tests).
void reset_joystick();
