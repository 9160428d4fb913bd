// Online acquisition: the per-channel online record (`chandata`), the engine that maps the script's
// channel list onto the loaded definition, installs one preprocessing handler per channel and, in every
// background pass (also inside the script's waits), reads the recorder's frames from port 1 and hands
// every channel word to its handler. Main thread only; there is no thread of its own.
//
// For readers outside the recorder (the online graphs and value displays, through the hooks the shell
// sets): online channel i (0-based, the position in the START ONL list) has
//   chandata.CVAL[i]      the current value (the last stored result minus the offset, corrected)
//   chandata.SCLFAC[i]    the factor to physical units (CVAL * SCLFAC)
//   chandata.OFFSET[i]    0: results are unsigned; 0x7FFF: no definition applied
//   chandata.CVALB[i]     a ring of 512 recent current values, written at CVALBI[i]; CVALBC[i] counts the
//                         values not yet taken. A reader takes from CVALBO[i] onwards, advancing CVALBO[i]
//                         (mod 512) and decrementing CVALBC[i]. One reader owns the ring at a time.
//   chandata.NEWVAL[i]    1 when a value was stored since a reader cleared it
//   chandata.PHYSNUM[i]   the channel's definition entry (0-based index into olpars)
// and `numchans` online channels exist while `online` (or a cascade, cascade.USE) runs.
#pragma once

#include "engine/TCL_structs.h"
#include "recorder/topt_zd.h"

#include <cstdint>

constexpr int NUM_STAT_ENTRIES = 80;   // entries of every chandata field
constexpr int CVAL_RING = 512;         // values in each channel's ring of recent current values
constexpr int ONLINE_POOL_BYTES = 8192; // the handlers' state memory, both channel sets together
constexpr int MAX_START_CHANNELS = 40; // channels one online start may list

// A channel handler: one 16-bit input word of the channel, its parameter record.
using ChannelHandler = void (*)(uint16_t x, CHANPAR &cp);

// The online record of every online channel, and the script's statistics slots (entries 40..79).
struct CHN_STATS {
    int16_t PHYSNUM[NUM_STAT_ENTRIES];
    int16_t RELNUM[NUM_STAT_ENTRIES];
    int16_t CVAL[NUM_STAT_ENTRIES];
    int16_t CVALB[NUM_STAT_ENTRIES][CVAL_RING];
    int16_t CVALBC[NUM_STAT_ENTRIES];
    int16_t CVALBI[NUM_STAT_ENTRIES];
    int16_t CVALBO[NUM_STAT_ENTRIES];
    int16_t OFFSET[NUM_STAT_ENTRIES];
    int16_t MAX[NUM_STAT_ENTRIES];
    uint32_t PMIN[NUM_STAT_ENTRIES];
    uint32_t PMAX[NUM_STAT_ENTRIES];
    int16_t MIN[NUM_STAT_ENTRIES];
    int32_t SUMX[NUM_STAT_ENTRIES];
    uint32_t uSUMX[NUM_STAT_ENTRIES];
    int64_t SUMX2[NUM_STAT_ENTRIES];
    int64_t SUMXY[NUM_STAT_ENTRIES];
    double SCLFAC[NUM_STAT_ENTRIES];
    ChannelHandler CHN_JMP[NUM_STAT_ENTRIES];
    CHANPAR *CHN_PAR[NUM_STAT_ENTRIES];
    uint16_t NUM[NUM_STAT_ENTRIES];
    int32_t SUMY[NUM_STAT_ENTRIES];
    int64_t SUMY2[NUM_STAT_ENTRIES];
    int16_t MAXNUM;
    uint8_t NEWVAL[NUM_STAT_ENTRIES];
    uint8_t EXTVAL[NUM_STAT_ENTRIES];
    uint8_t EXTVAL_L[NUM_STAT_ENTRIES];
    ABUFF *ABF[NUM_STAT_ENTRIES];
    ABUFF *RABF[NUM_STAT_ENTRIES];
    ABUFF *TR_ABN[NUM_STAT_ENTRIES];
    double MAXCMP[NUM_STAT_ENTRIES];
    double MINCMP[NUM_STAT_ENTRIES];
    int32_t MAXCMPCNT[NUM_STAT_ENTRIES];
    int32_t MINCMPCNT[NUM_STAT_ENTRIES];
    uint16_t FLAGS[NUM_STAT_ENTRIES];
    double ESCALE[NUM_STAT_ENTRIES];
    uint16_t ECHAN[NUM_STAT_ENTRIES];
    double DSUMY[NUM_STAT_ENTRIES];
    double DSUMY2[NUM_STAT_ENTRIES];
    double DSUMX[NUM_STAT_ENTRIES];
    double uDSUMX[NUM_STAT_ENTRIES];
    double DSUMX2[NUM_STAT_ENTRIES];
    double DSUMXY[NUM_STAT_ENTRIES];
    double DMAX[NUM_STAT_ENTRIES];
    uint32_t PDMAX[NUM_STAT_ENTRIES];
    double DMIN[NUM_STAT_ENTRIES];
    uint32_t PDMIN[NUM_STAT_ENTRIES];
    double DNUM[NUM_STAT_ENTRIES];
    double MEDIAN[NUM_STAT_ENTRIES];
};
// True from an online start that bound the script's arrays to channels (chandata's ABF, RABF and TR_ABN)
// until the run end unbinds them: a run without online acquisition leaves that memory untouched.
extern bool online_arrays_bound;
extern CHN_STATS chandata;  // the online channels (and a cascade's combined list)
extern CHN_STATS chandata2; // the second channel set

// ---- Engine state ----
extern uint8_t onl_reorder;                       // the script's channel list is not ascending
extern uint16_t reonum[MAX_START_CHANNELS];       // frame position of the k-th frame channel in list order
extern int64_t onlsecs1;                          // time of the last keep-alive byte (us)
extern int16_t stvalue;                           // the pulse-wave detector's last beat amplitude
// rspike (128 in the sample of a detected R wave) and spezspil are the SPIL machine's (spil_machine.h).
extern double pulseamplitude;                     // the pulse-wave detector's last beat amplitude
extern uint8_t ecgbeep;                           // bit 6: the last rate reached timer1
extern double timer1;                             // the rate limit of the beat flag
extern uint16_t si_pos, si_len, si_wval;          // the serial-input packet reader
extern uint16_t lsl;                              // the stream link's command bits (bit 0: publish)
extern uint32_t online_setup_generation;          // counts the channel set-ups (readers copy tables anew)

// The per-word handler input of an aliased channel, or -1 when its alias code names no input.
int32_t alias_input(const CHANPAR &cp, uint16_t ownWord);

// Maps the channel list (1-based definition channels) onto the definition, resets the channels and,
// unless n is negative (prepare only), sends the start commands. 0; -1 when |n| is not 1..40, a channel
// is listed twice, or the handlers' state would not fit the pool (nothing is sent then).
int32_t StartOnline(double rate, int n, const double *chans);
// Counts a new sample of entry i and adds its running index to the index sums; returns that index.
inline uint32_t count_sample(CHN_STATS &d, int i)
{
    const uint32_t s = d.NUM[i];
    d.SUMY[i] = int32_t(uint32_t(d.SUMY[i]) + s);
    d.SUMY2[i] += int64_t(s) * s;
    d.NUM[i] = uint16_t(s + 1);
    d.NEWVAL[i] = 1;
    return s;
}
// Adds the value v of sample s to entry i's sums and counts the thresholds that x, the value in physical
// units, passes.
inline void add_to_sums(CHN_STATS &d, int i, int32_t v, uint32_t s, double x)
{
    d.SUMX[i] = int32_t(uint32_t(d.SUMX[i]) + uint32_t(v));
    d.uSUMX[i] += uint32_t(v < 0 ? -int64_t(v) : int64_t(v));
    d.SUMX2[i] += int64_t(v) * v;
    d.SUMXY[i] += int64_t(v) * s;
    if (x > d.MAXCMP[i])
        ++d.MAXCMPCNT[i];
    if (d.MINCMP[i] > x)
        ++d.MINCMPCNT[i];
}
// Stores v as entry i's current value and, while the ring has room (a reader takes from it), in its ring
// of recent values.
inline void store_current_value(CHN_STATS &d, int i, int16_t v)
{
    d.CVAL[i] = v;
    if (d.CVALBC[i] <= CVAL_RING - 1) {
        const int at = d.CVALBI[i] & (CVAL_RING - 1);
        d.CVALB[i][at] = v;
        d.CVALBI[i] = int16_t((at + 1) & (CVAL_RING - 1));
        ++d.CVALBC[i];
    }
}
// Clears entry i of a statistics record: the ring's counters, sums and counts 0, MAX -1, MIN 32767; with
// doubles also the double statistics (0, DMAX -999999, DMIN 999999). The ring's words and MEDIAN stay.
void clear_channel_stats(CHN_STATS &d, int i, bool doubles);
// Resets the first n entries of both channel sets; mode 1 installs the handlers (false when their state
// would not fit the pool: the print window names the channel), mode 0 removes them, mode 2 keeps them.
bool ResetStats(int n, int mode);
// One acquisition step: the serial-input packets, the cascade or the single recorder's waiting frames,
// the trigger box and the packet box. Called from every background pass and inside the waits.
void OnlineTask();
// Ends online acquisition (single recorder or cascade). True when the single recorder's stream had ended
// before the stop: its far end closed, a write to it failed, port 1 was closed or opened anew, a command
// went to the recorder during acquisition (an identification, a script's SWRITE), or it had sent nothing
// for the last 2 s and 20 frame periods; whatever answers on that port now, and whatever happens to the
// link after the stop.
bool StopOnline();
// Handles whatever complete frames wait on port 1 (the body of OnlineTask for a single recorder).
void online_frames();
// The serial-input packets of port 2 into the target (16 elements).
void serial_input_task(ABUFF &target);

// Program-start state of the online engine (tests, and every run end).
void reset_online_engine();
// The script's run ended: the boxes stop (their arrays are freed with the run), the cascade is let go.
void online_run_end();
