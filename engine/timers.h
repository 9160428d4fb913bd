// Script timers and automatic variables: state that changes on its own while a script runs, advanced by
// the full background pass (TCL_EXECUTE::HandleTimers, HandleAutoVar; declared with the interpreter).
#pragma once

#include "engine/TCL_structs.h"

#include <cstdint>

struct TIMER {
    int64_t STARTTIME = 0; // start of the current period, microseconds
    int64_t ENDTIME = 0;   // end of the current period, microseconds
    int16_t BNUM = 0;      // number of the numeric variable showing the count (1..999); 0 = off
    int16_t FLAGS = 0;     // TF_ bits
    int16_t PARAM1 = 0, PARAM2 = 0, PARAM3 = 0, PARAM4 = 0;
};

// Timer FLAGS.
constexpr int16_t TF_COUNT_UP = 0x01;  // time since STARTTIME, else time to ENDTIME
constexpr int16_t TF_SECONDS = 0x02;   // seconds, else milliseconds
constexpr int16_t TF_SOUND = 0x04;     // at the end: sound and channel value
constexpr int16_t TF_BITBANG = 0x08;   // at the end: pulse the FTDI bit-bang outputs
constexpr int16_t TF_HANDSHAKE = 0x10; // at the end: pulse the handshake lines of port 2
constexpr int16_t TF_CLEAR = 0x80;     // clear the variable, leave the timer off
constexpr int16_t TIMER_MAX_VAR = 999;
// The longest span a timer counts, either way (2^53 microseconds, about 285 years): a longer, infinite
// or huge time is clamped to it, so the timer's arithmetic in 64-bit microseconds never overflows.
constexpr double TIMER_MAX_SPAN_US = 9007199254740992.0;
constexpr int16_t TIMER_MAX_CHANNEL = 40;

struct AUTOVAR {
    int16_t BNUM = 0;      // target: numeric variable index (0-based)
    double INC = 0;        // current step (computed mode: the first operation code)
    double ORGINC = 0;     // the step as given
    double MIN = 0, MAX = 0; // limits (computed mode: indices of the two operand variables)
    double GRAVITY = 0;    // change of the step, random range, or the decreasing key's code
    int64_t TIME = 0;      // period in microseconds; 0 = inactive
    int64_t REFTIM = 0;    // time of the last step
    int16_t FLAG = 0;      // AV_ bits
    int16_t SID1 = 0, SID2 = 0; // sounds at the limits (computed mode: second code, third operand index)
    int16_t TKEY = 0;      // key mode: the increasing key's code
};

// Automatic variable FLAG.
constexpr int16_t AV_FREE = 0x001;
constexpr int16_t AV_WRAP = 0x002;
constexpr int16_t AV_STOP_MAX = 0x004;
constexpr int16_t AV_STOP_MIN = 0x008;
constexpr int16_t AV_ACCEL = 0x010;
constexpr int16_t AV_SLOW = 0x020;
constexpr int16_t AV_RANDOM = 0x040;
constexpr int16_t AV_KEY = 0x080;
constexpr int16_t AV_COMPUTED = 0x100;
constexpr int16_t AV_STEPPED = int16_t(0x8000);
constexpr int64_t AV_KEY_MARK = 100000; // TIME of a key-mode record: only a mark that it is active

extern TIMER timers[NUM_TIMERS];
extern AUTOVAR autovar[NUM_AUTOVARS];
extern int16_t autovarcount;

// The character codes of the arrow keys, as CHKKEY and GETKEY give them and as key mode takes them.
constexpr int UP_ARROW_KEY = 0xF700;    // 63232
constexpr int DOWN_ARROW_KEY = 0xF701;  // 63233
constexpr int LEFT_ARROW_KEY = 0xF702;  // 63234
constexpr int RIGHT_ARROW_KEY = 0xF703; // 63235

// A key that no statement took (its whole character code): the first active key-mode record whose
// increasing or decreasing key it is steps its variable. Nothing when glob_options bit 0 is set, or (bit
// 1) for the left and right arrows. Returns true when a record took the key.
bool autovar_key(int code);

// Every timer off (the end of a run).
void stop_all_timers();
// Timers and automatic variables back to their program-start state (for tests).
void timers_reset();

class TCL_EXECUTE;
// SET TIMER's operands (t, v, ms, flags, p1 .. p4) behind the I_TIMER word: the SET statement calls this.
void exec_set_timer(TCL_EXECUTE &ex, PC_P &ic);
