// The recorder interface's chief header: the process-wide state that the recorder Parts share and that the
// engine, the screens and the analysis read: identification results, online start results, the loaded
// definition's global record and channel parameters, and the result of the script's last start or stop
// request.
#pragma once

#include "engine/TCL_structs.h" // numchans: the online channel count

#include <QString>

#include <cstdint>

constexpr int NUM_CHANNELS = 80;        // channels of a definition
constexpr int NUM_ONLINE_CHANNELS = 40; // channels of an online frame
constexpr uint16_t RECORDER_FAMILY = 56; // family code of a supported recorder

// ---- Identification results ----
extern int16_t version;    // firmware version
extern uint16_t subvers;   // family code (56 for a supported recorder)
extern int32_t xccap;      // memory-card capacity in kB
extern int32_t recstatus;  // non-zero while the recorder records on its card
extern int16_t subtype;    // recorder subtype (1 when the recorder reports none)
extern char battstr[32];   // battery text, at most 16 characters
extern char namestr[32];   // recorder name, at most 16 characters

// ---- The script's start and stop requests ----
extern int16_t zddstat; // result of the last START REC, STOP REC or online start (ZDDRC)

// ---- Online start results ----
extern uint8_t chnum[NUM_CHANNELS];             // definition channel (0-based) of online channel n at [n - 1]
extern uint8_t onlchans;                        // channels in the frame
extern uint8_t olchnum[NUM_ONLINE_CHANNELS];    // their definition channels, 0 .. 79
extern double used_samplerate;                  // online rate in Hz
extern int32_t seccnt1, seccnt, seccnt2;        // the rate truncated
extern int64_t scanns;                          // scan period in ns
extern uint8_t online;                          // 1 once started
// A command went to the recorder on port 1 while it streamed (an identification, a script's SWRITE): the
// recorder ended its stream there. Cleared by the online start.
extern bool online_interrupted;
extern double onl_smpfreq;                      // fixed raw sample rate (below 1: from the definition)
extern uint8_t dfile;                           // a definition is loaded

// ---- The definition ----
// One channel's parameters.
struct CHANPAR {
    char CHN_NAME[8];
    char CHN_UNIT[4];
    uint8_t CHN_TYPE;
    uint8_t CHN_SIZE;   // bits 0-1 sample size, 2-6 input alias code, bit 7 channel not used
    uint8_t CHN_SCNVAL; // scan divider
    uint8_t CHN_FLTMSK;
    uint8_t CHN_STOVAL; // storage divider
    uint8_t CHN_TIMMUX;
    uint16_t CHN_MULF;
    uint16_t CHN_OFFSET;
    uint16_t CHN_DIVF;
    uint16_t CHN_DRSVD1;
    uint32_t CP_FILOFF;
    uint32_t CP_CHALEN;
    int16_t CP_MVALUE;
    uint8_t CP_CHFLAG;
    uint8_t CP_HWHP;
    uint16_t CP_HWAMPL;
    uint16_t CP_HWLP;
    uint32_t CP_CHBSTR, CP_CHBEND, CP_CHBOFF, CP_CHBCPS;
    uint16_t CP_CHSAMP; // samples per stored value
    uint16_t CP_CHXDLT;
    uint16_t CP_SDOFFS;
    uint32_t CP_NUMSMP;
    float CP_SHERTZ; // channel rate in Hz
    float CP_LWPASS, CP_HIPASS;
    float CP_YFLOUT;
    int16_t CP_CHYFAC;
    int16_t CP_FILNUM;
    uint16_t CP_BFLAGS;
    float CP_FLT1, CP_FLT2, CP_FLT3, CP_FLT4;
    int16_t CP_TMPOFF;
    int16_t CP_MINMSK, CP_MAXMSK;
    uint32_t CP_RESVD1, CP_RESVD2;
    float CP_RESVD4, CP_RESVD5;
    uint16_t CP_CHRES1;
    float CP_FYRANGE;
    float CP_FTMPOFF;
    float CP_FHTICKS, CP_FVTICKS;
    int16_t CP_XMAP, CP_YMAP;
    int16_t CP_CHNMODE;
    uint8_t CP_CIRC;
    uint8_t nresvd22;
    uint16_t CHN_RESULT;
    uint8_t CHN_SCNCNT, CHN_STOCNT, CHN_SMPCNT;
    int32_t CHN_LACCU1, CHN_LACCU2;
    int16_t *CHN_BUFF;
    int16_t CHN_HWRES;
    uint8_t CHN_ALIAS;
    int16_t CHN_RAWIN;
    int16_t CURR_NUM;
    uint16_t FIRFLG, MONFLG;
    double SCALE;
};

// The definition's global record.
struct DEFADD {
    uint16_t CNUM;  // channel count
    uint16_t GSCAN; // global scan code, in ticks
    uint8_t SYSF1, SYSF2, SYSF3, SYSF4, SYSF5; // SYSF1 bits 0..1: the clock mode
    uint8_t resvd;
    uint16_t EFLG1, EFLG2, EFLG3, EFLG4, EFLG5, EFLG6;
    uint16_t TFLG1, TFLG2;
    uint16_t HWVERS, SWVERS;
};

extern DEFADD tadds;
extern CHANPAR olpars[NUM_CHANNELS]; // the loaded definition
// The online channels' parameters (online channel n at [n - 1]); none until the online engine sets one up.
extern CHANPAR *CHN_PAR[NUM_ONLINE_CHANNELS];
extern double corrfac; // correction factor of the standard clock

// One channel set: a count and 16 channel numbers (255 = none).
constexpr int NUM_CHANNEL_SETS = 8;
constexpr int CHANNEL_SET_PLACES = 16;
constexpr uint8_t NO_CHANNEL = 255;
struct CHINDEX {
    int16_t CHMAX_IDX;
    uint8_t CHNUM_IDX[CHANNEL_SET_PLACES];
};

// ---- The loaded definition file's further state ----
constexpr int NUM_CASCADE_CHANNELS = 40; // channels of the second recorder of a cascade
constexpr int DEF_NAME_SIZE = 64;
constexpr int DEF_MODMAP_SIZE = 8;
constexpr int DEF_DATE_SIZE = 20;
constexpr int DEF_SERIALS = 9;
extern CHINDEX olindex[NUM_CHANNEL_SETS];            // the definition's channel sets
extern CHANPAR olpars2[NUM_CASCADE_CHANNELS];        // copy of the first 40 olpars for a cascade
extern QString lastdef;                              // path of the last loaded definition file
extern char idfnam[DEF_NAME_SIZE];                   // definition name (N line)
extern char modmap[DEF_MODMAP_SIZE];                 // module map (X line), not terminated when full
extern char ilmdatim[DEF_DATE_SIZE];                 // date and time of writing (D line)
extern uint16_t cirbuff[3];                          // B line
extern uint32_t drecsernum[DEF_SERIALS];             // recorder serial numbers (S line)
extern const char *chnames[NUM_CHANNELS];            // names of the used channels, in order
extern uint16_t onl_onchans;                         // number of used channels (also numchans)
extern int32_t def_family; // family code the loaded definition was read with; -1 before any was read

// Puts the recorder state back to its program-start values (tests).
void reset_recorder_state();
