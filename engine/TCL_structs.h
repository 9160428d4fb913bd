// The script engine's chief header: operation codes, error codes, the program position, and the
// process-wide tables that hold the script's variables and run-time state.
#pragma once

#include "engine/engine_limits.h"
#include "engine/opcodes.h"
#include "engine/program.h"

#include <QString>

#include <cstdint>

class TCL_EXECUTE;
class QObject;

// ---- Runtime errors: the interpreter's rterror holds the first error of a run. ----
enum RtError : uint16_t {
    NO_RTERROR = 0,
    RT_STACK_ERROR = 1,
    RT_INDEX_ERROR = 2,
    RT_MEMORY_ERROR = 3,
    RT_INST_ERROR = 4,
    RT_FILE_ERROR = 5,
    RT_IO_ERROR = 6,
    RT_ARRAY_ERROR = 7,
    RT_BREAK_ERROR = 8,
    RT_PARAM_ERROR = 9,
    RT_RANGE_ERROR = 10,
    RT_UNKNOWN_ERROR = 11,
};
// The text an alert shows for a runtime error code (any code above 10 is "Unkown error").
const char *rterror_text(uint16_t code);

// ---- Compile errors: the first error ends the compilation. ----
enum CmpError : uint16_t {
    NO_CMP_ERROR = 0,
    SYN_ERROR = 1,
    OP_ERROR = 2,
    RANGE_ERROR = 3,
    STR_ERROR = 4,
    NUM_ERROR = 5,
    BRACKET_ERROR = 6,
    PARAM_ERROR = 7,
    NWOF_ERROR = 8,
    FN_ERROR = 9,
    TWI_ERROR = 10,
    EWI_ERROR = 11,
    XWI_ERROR = 12,
    MLB_ERROR = 13,
    DUPLAB_ERROR = 14,
    DUPDEF_ERROR = 15,
    ARGLIST_ERROR = 16,
    MACPARM_ERROR = 17,
    SUBFILE_ERROR = 18,
    LABEL_NOTFOUND = 19,
    MACRO_NOTFOUND = 20,
    IFENDIF_MISMATCH = 21,
    STRTAB_ERROR = 22, // more texts in quotes than the string table holds
};
// The text an alert shows for a compile error code; codes 18 to 20 carry one "%@" for a name.
const char *cmperror_text(uint16_t code);

// The compile error of the compilation running now. The first error is the one reported: compile_fail
// records a code only while there is none. (A trial compilation that fails puts the earlier state back
// by assignment.)
extern uint16_t g_error;
inline void compile_fail(uint16_t code)
{
    if (code && !g_error)
        g_error = code;
}
// A construct that reports every error inside it under a code of its own (an array index under
// NUM_ERROR, a macro argument under MACPARM_ERROR) replaces the error found inside it.
inline void recode_compile_error(uint16_t code)
{
    if (g_error)
        g_error = code;
}

// ---- Script variable records ----
struct ABUFF {
    double *ADRESS = nullptr; // first element; none when SIZE is 0
    uint32_t SIZE = 0;        // number of elements; 0 = no storage
    uint32_t CPOS = 0;        // current write position
    uint16_t FLAGS = 0;       // bit 15: storage lies in the eye-tracker mailbox; other bits: array options
    uint16_t CHANNEL = 0;
    uint16_t TR_CHAN = 0;
    uint16_t TR_VAL = 0;
    uint16_t TR_FLG = 0;
};

// A copy window of the screen and its view.
struct TWINDOW {
    QObject *WND = nullptr;
    QObject *PLG = nullptr;
};

struct DTEXT {
    QString text;
    double weight = 0;
};

struct USER {
    QString userid, subcode1, subcode2, nname, vname;
    double gender = 0, school = 0, age = 0;
};

// A table of the process's life that is never destroyed: the process's end gives its memory back, and
// destroying the elements one by one would read every page of a table the runs never used. Constant
// initialisation keeps it in zeroed memory that no start-up code writes.
template <class T, int N>
union LifetimeTable {
    T items[N];
    constexpr LifetimeTable() : items{} {}
    ~LifetimeTable() {}
};

// ---- Process-wide script state (variable number n is element n - 1) ----
extern double buffers[NUM_BUFFERS];
extern double alias_buffers[NUM_BUFFERS];
extern QString (&sbuffers)[NUM_SBUFFERS];
extern QString (&sbuffersa)[NUM_SBUFFERS];
extern ABUFF abuffers[NUM_ABUFFERS];
extern ABUFF aabuffers[NUM_ABUFFERS];
extern DTEXT (&dtext)[NUM_DTEXT];
// From the first run start on, a text item whose text is null holds the empty text (every run start empties
// the texts; the ones never set keep their untouched memory). Before it, a null text is one not set.
extern bool dtext_emptied;
// True while the variables and their alias storage (variables_untouched), the string variables' alias
// storage and the text items (texts_untouched) still hold what the program started with, or what
// engine_reset left: zeros and null texts. The first compilation and the first run start of a process
// then have nothing to clear, and clearing would touch every page of those tables.
extern bool variables_untouched;
extern bool texts_untouched;
extern TWINDOW twindows[NUM_TWINDOWS]; // closed at the end of every run
extern USER userinfo;
extern double sysvars[SV_COUNT]; // i_mbres, zdd_curs_val, zdd_globfreq (see SystemVar)
extern QString i_msres;          // the result of a string macro (MSRES)
extern double weight;            // the weight of the text item read last (DTEXT, pools)
extern int16_t style;            // the text style of STYLE; kept for the life of the process
extern double rtrigger;          // the beat flag of the online R-wave and pulse detectors (RTRIG)

// The recorder's process-wide values that scripts read and the engine sets or tests.
// Wall-clock fields, filled by TCL_EXECUTE::UpdateTime; rt_year is the year minus 2000.
extern uint8_t rt_hour, rt_mins, rt_secs, rt_day, rt_month, rt_year;
extern uint8_t numchans;  // online channel count; 0 at every run start
extern int16_t loadflag;  // a recording file is loaded; 0 at every run start
extern void *tboxp;       // the trigger box list; nullptr when inactive (every run start)
extern uint8_t pbproc;    // the packet decoder of port 2 runs

// The interpreter created last; code without a reference to it goes through this and does nothing of
// the interpreter's when it is none.
extern TCL_EXECUTE *tcle;

// Background pass control: 0 full pass, 1 no pass, 2 reduced pass; and the re-entry guard.
extern uint8_t lockflag;
extern uint8_t bgtasks_activ;

// Timing values (milliseconds unless said otherwise).
extern double RelTime, StartTime, TimeOut;
extern int64_t PresentationTime, TTime, IOTime;
extern uint8_t TKey;
extern double cpu_sleep; // seconds
extern double last_lp;

extern double glob_options;
extern double sysvers;
extern uint16_t globxs, globys;
extern int16_t cursor_visible;
extern bool lcd_present;
extern uint8_t userconfig;
extern QChar number_delim;
extern uint32_t next; // random seed

// The chain request, written by CHAIN and read by the starter.
extern QString chain_path;
extern int32_t chain_flag;

// True for the characters a number's text may hold: 0 to 9, "." and "-".
bool myisnumber(int c);

// Sets every process-wide table of the engine to its program-start state (for tests).
void engine_reset();
