// The program's one microsecond time base, the waits and the cooperative background pass. Nothing in the
// program runs on a thread of its own: devices, timers, displays and the user interface are serviced by
// the background pass, which the interpreter runs every 256 statements, every wait runs in its loop and
// the repeating 10 ms timer runs from run-loop slices and modal loops.
#pragma once

#include <cstdint>

class QDateTime;

// Microseconds since an arbitrary start (the platform's clock seam); one counter read.
double GetUs();
double GetMs();

// Waits |ms| milliseconds running full background passes; a negative ms also records the first key
// (TKey, TTime against PresentationTime). The products are 64-bit: every 32-bit ms waits its full time.
void WaitMs_BgTasks(int32_t ms);
// Waits |us| microseconds running reduced passes while lockflag is 0; no key recording, no slice.
void WaitUs_BgTasks(int32_t us);
// One full pass and one run-loop slice when more than ms milliseconds have passed since the last one;
// for long computations that must keep the program responsive.
void tasker(int32_t ms);

// One full background pass (nothing when lockflag is 1 or a pass is already running; the reduced pass
// when lockflag is 2), and one reduced pass (the acquisition tasks alone).
void bgtasks();
void ngbgtasks();

// Pending events removed by the last TCL_EXECUTE::flushEvents.
extern uint32_t theNumberOfFlushedEvents;

// Fills the wall-clock fields (rt_hour .. rt_year) from a local date and time.
void fill_wall_clock(const QDateTime &local);
