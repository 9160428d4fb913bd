// The display timing of the script screens: refresh rates and the wait for the vertical blank. X11 gives
// a program no blocking wait for the blank, so opening finds a frame clock in its place: ticks at the
// display's refresh period, counted from the open on the monotonic clock. The wait sleeps until the next
// tick (a blocking sleep, not a poll). Without a display that reports a refresh rate opening fails and
// the wait answers -1 at once, as it does before any open.
#pragma once

#include <cstdint>

// sel 1: refresh rate of screen 1 or 2; 3: wait for the next blank; 10: open; 11: close; others: 0.
double getvbl(uint16_t sel, uint16_t screen);
