// The program's one microsecond time base, the waits and the cooperative background pass. Nothing in the
// program runs on a thread of its own: devices, timers, displays and the user interface are serviced by
// the background pass, which the interpreter runs every 256 statements, every wait runs in its loop and
// the repeating 10 ms timer runs from run-loop slices and modal loops.
#pragma once

#include <QtGlobal>

#include <cstdint>
#include <functional>

class QDateTime;
class QString;

// Microseconds since an arbitrary start (the platform's clock seam); one counter read.
double GetUs();
double GetMs();

// Waits |ms| milliseconds running full background passes; a negative ms also records the first key
// (TKey, TTime against PresentationTime). The products are 64-bit: every 32-bit ms waits its full time.
// Every wait of 1 ms or more runs one run-loop slice as it begins (pending paints and window events),
// then one every 65536 rounds.
void WaitMs_BgTasks(int32_t ms);
// The moment (GetUs) that the last recording wait kept for its key: TTime is this moment less
// PresentationTime, truncated to whole milliseconds.
double RecordedKeyUs();
// Waits |us| microseconds running reduced passes while lockflag is 0; no key recording, no slice.
void WaitUs_BgTasks(int32_t us);
// One full pass and one run-loop slice when more than ms milliseconds have passed since the last one;
// for long computations that must keep the program responsive.
void tasker(int32_t ms);

// One full background pass (nothing when lockflag is 1 or a pass is already running; the reduced pass
// when lockflag is 2), and one reduced pass (the acquisition tasks alone).
void bgtasks();
void ngbgtasks();

// The stop chord: Shift, Option and Command held together (other modifiers allowed), read now.
bool stop_chord_held();

// The stop chord for the long loops a script can start inside one statement (sorting, shuffling, busy
// waits): reading the modifier keys is a round trip to the window system, so the chord is asked once per
// `every` units of work (elements handled, microseconds waited) rather than on every step. A loop that
// sees it ends at once, and the run with it, as the main loop's own test would end it.
class StopChordPoll {
public:
    static constexpr uint64_t ELEMENT_WORK = uint64_t(1) << 20; // about a millisecond of array work
    static constexpr uint64_t WAIT_US = 100000;                 // a tenth of a second of waiting
    explicit StopChordPoll(uint64_t every = ELEMENT_WORK) : interval(every) {}
    // Adds work; true when this call asked and found the chord held.
    bool after(uint64_t work)
    {
        done += work;
        if (done < interval)
            return false;
        done = 0;
        return stop_chord_held();
    }

private:
    uint64_t interval;
    uint64_t done = 0;
};
// Ends the running script's run with the stop error (the loop that saw the chord returns at once).
void stop_run_by_chord();
// The stop chord for the waits, asked by the clock across them: true when a tenth of a second (WAIT_US)
// has passed since the waits last asked and the chord is held now. A loop of short waits (TICKS 50)
// asks as often as one long wait, where a poll of each wait's own never reaches its first ask.
bool stop_chord_due(double nowUs);
// A run begins: the waits count their tenth of a second from now.
void stop_chord_new_run();
// The background timer's ask inside a modal loop of a running script: with the chord held, the run stops
// and every modal loop ends.
void stop_chord_in_modal_loop();

// How a write of the running script spends a pause while another program's lock of its file keeps it
// waiting (installed as the run's lock wait, see set_lock_wait in whole_file.h): as the script's own waits
// do, with the background pass and a run-loop slice (the windows go on drawing, input is handled as in a
// wait), and once the wait has lasted a moment the system's notice says what it waits for (the
// workbench's print window). While the script runs (stoppable), the stop chord ends the wait and the run
// with it; while the run ends, its last writes wait their time. outer is the lock wait the run found
// installed (the workbench's dialog with its Cancel): each pause is then spent in it, and its Cancel ends
// the wait as a refusal (the write fails as it fails after the whole wait, the run going on); without
// one the pause is slept. Returns whether to go on waiting.
bool run_lock_wait(const QString &path, int64_t waitedMs, long pauseMs, bool stoppable,
                   const std::function<bool(const QString &, qint64, long)> &outer);

// Pending events removed by the last TCL_EXECUTE::flushEvents.
extern uint32_t theNumberOfFlushedEvents;

// Fills the wall-clock fields (rt_hour .. rt_year) from a local date and time.
void fill_wall_clock(const QDateTime &local);
