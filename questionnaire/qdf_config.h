// The questionnaire tool's chief header: the compiled command record, the command codes, the runner's
// state record and every process-wide table that a compilation fills and a run reads, with their limits.
// Everything lives in namespace qdf so the tool's short table names (`labels`, `results`, `params`) stay
// apart from the other subsystems' globals.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace qdf {

// Limits of the compiled tables.
constexpr int QDF_MAXCMDS = 800;       // command records in `cmds`
constexpr int QDF_MAXLABELS = 128;     // label definitions
constexpr int QDF_ATIMES = 129;        // alarm-time entries (the runner uses the first 128)
constexpr int QDF_MAXATIMES = 128;     // alarm times a questionnaire may define
constexpr int QDF_EVENTS = 9;          // event entries; the ninth takes every event beyond the eighth
constexpr int QDF_NORMTABS = 16;       // norm tables
constexpr int QDF_NORMVALUES = 256;    // values per norm table
constexpr int QDF_RLABELS = 64;        // labels of the random-jump list
constexpr int QDF_SLEEPT = 8;          // sleep-time values
constexpr int QDF_RESULTS = 1000;      // results, one per header text number
constexpr int QDF_MAXANSWERS = 16;     // answers of a choice command
constexpr int QDF_LINKS = 8;           // jump targets of one record
constexpr int QDF_FILENAME = 24;       // sub-file name with its terminating NUL
constexpr int QDF_VARS = 16;           // questionnaire variables `dpvars`
constexpr int QDF_DATA = 32768;        // the runner's buffer `data`, also the longest raw-record copy
constexpr int QDF_USERID = 7;          // characters of the participant id that the record holds

// The command codes stored in `CMD`.
enum QDF_COMMAND : uint16_t {
    END = 0, LBEEP = 1, ASK1 = 2, ASK2 = 3, ASK3 = 4, ASKA = 5, ASKS = 6, SKIP = 7, SKIPL = 8, SKIPH = 9,
    UVOC = 10, RVOC = 11, PRINT = 12, SKIPU = 13, SKIPV = 14, TEST = 15, TOUT = 16, PTOUT = 17, INPUT = 18,
    SYNC = 19, OPTION = 20, PSEL = 21, POST = 22, USE = 23, SETV = 24, DSZV = 25, TIME = 26, SNZV = 27,
    XSCALE = 28, TIMER = 29, RETRY = 30, SZV = 31, SRE = 32, SRN = 33, SRL = 34, SRH = 35, ASKU = 36,
    ASKM = 37, SKIPRTH = 38, FSIZ = 39, FTOUT = 40, SDIALOG = 41, SRA = 42, TIMS = 43, BFSIZ = 44, SZVE = 45,
    INCV = 46, GOV = 47, GTS = 48, RLJ = 49, GPS = 50, TSTV = 51, TP = 52, RA = 53, ADDRV = 54, RETRIES = 55,
    IFSIZ = 56, OKTXT = 57, RM = 58, SRAE = 59, SRAN = 60, SUM = 61, NORM = 62, PA = 63, AGRID = 64,
    HIST = 65, OETXT = 66, SSIZ = 67, ENDTXT = 68,
};
constexpr uint16_t QDF_LASTCODE = ENDTXT;
constexpr uint16_t SECTION_END = 0xFF; // written by "SE"; the compiler also marks record 0 with it

// One compiled command.
struct QDF_CMD {
    uint16_t CMD = END;
    int16_t HEADER = 0;
    int16_t NUM = 0;
    int16_t MAX = 0;
    int16_t LINK[QDF_LINKS] = {};
    union X {
        int16_t ANSWER[QDF_MAXANSWERS];
        char FILE[QDF_FILENAME];
    } STORE = {};
};

// A label: the 0-based line of its definition and the record it marks.
struct LABELS {
    uint16_t LINE = 0;
    int32_t LPOS = 0; // index into `cmds`
};

// An alarm time; `hour` and `mins` are the effective time the runner computes at its first test.
struct ATIME {
    uint8_t day = 0, hour = 0, mins = 0, o_hour = 0, o_mins = 0, FLAGS = 0;
    uint16_t chance = 0;
};
constexpr uint8_t ATIME_COMPUTED = 0x01;
constexpr uint8_t ATIME_USED = 0x02;

struct EVENT {
    uint8_t hour = 0, mins = 0, txt1 = 0, txt2 = 0, snd1 = 0, snd2 = 0, voc = 0, flg = 0, fired = 0, alarm = 0;
};

// The runner's state record; `push_params` keeps the copy BACK returns to, `sav_params` the main file's
// record while a sub-file runs.
struct PARAMS {
    uint16_t options = 0;
    uint8_t ptimeout = 10;
    uint16_t timeout = 30;
    uint8_t praesel = 99;
    uint8_t cfsize = 0;
    uint8_t cbfsize = 0;
    uint8_t cifsize = 0;
    uint16_t cssiz = 0;
    int16_t xscale_s = -1, xscale_l = -1, xscale_r = -1; // no SCALE yet: no text, not text 0
    int16_t ok_txt = -1;
    int16_t end_txt = -1;
    int32_t qdf = 0;    // command position at the save point
    int32_t savqdf = 0; // return position after a sub-file
    int32_t out = 0;    // position in `data`
    uint32_t filpos = 0; // raw-record length at the save point
    QString cmdfile;     // questionnaire file executed at the save point
    uint8_t usefile = 0;
    int16_t lines = 0;
    uint8_t rlj_init = 0;
    uint8_t rlj = 0;
    uint8_t rlcnt = 0;
    uint8_t rmp = 0;
    uint8_t rmf = 0;
};

// The compiled questionnaire (replaced by every compilation).
extern std::array<QDF_CMD, QDF_MAXCMDS> cmds;
extern QStringList usertext_array;
extern std::array<LABELS, QDF_MAXLABELS> labels;
extern int labelcount; // label definitions of the last compilation
extern uint16_t helpfile;
extern std::array<ATIME, QDF_ATIMES> atimer;
extern uint8_t atindex;
extern std::array<EVENT, QDF_EVENTS> event;
extern uint8_t eindex;
extern uint8_t normtabs[QDF_NORMTABS][QDF_NORMVALUES];
extern uint8_t rlabels[QDF_RLABELS];
extern uint8_t sleept[QDF_SLEEPT];
extern QString SAN_PARS;
// The text of the questionnaire the last main compilation read (not a sub-file's): a run keeps it, so
// that it and its results read what it was compiled from, saved or not.
extern QString compiled_main_text;
extern uint16_t mopt;
extern uint8_t year_offset;
extern uint16_t tim_int, tim_rnd, mintim;
extern uint8_t filecmd;
extern QString homepath;

// The runner's state (one run at a time).
extern PARAMS params, push_params, sav_params;
extern uint32_t results[QDF_RESULTS];
extern uint16_t dpvars[QDF_VARS];

// Bits of `mopt` ("GOP").
constexpr uint16_t MOPT_NOBACK = 0x02;       // BACK never shown
constexpr uint16_t MOPT_RETRY = 0x04;        // retries after time-outs
constexpr uint16_t MOPT_REVERSE = 0x20;      // SRL and SRH compare the other way
constexpr uint16_t MOPT_EXTRA = 0x40;        // choice, scale and sum records carry a word 0000
constexpr uint16_t MOPT_NOHLABELS = 0x1000;  // no header-label checks

// Clears every table and setting of the tool to its state at program start (for tests and tools).
void reset_questionnaire_state();

// Everything a compilation writes and a run reads, kept aside while the end of a run compiles the
// questionnaire again for the texts of its results, and put back afterwards: the run's tables (alarm
// times used, the random-jump order) are then as the run left them.
struct CompiledTables {
    std::array<QDF_CMD, QDF_MAXCMDS> cmds;
    QStringList usertext_array;
    std::array<LABELS, QDF_MAXLABELS> labels;
    int labelcount;
    uint16_t helpfile;
    std::array<ATIME, QDF_ATIMES> atimer;
    uint8_t atindex;
    std::array<EVENT, QDF_EVENTS> event;
    uint8_t eindex;
    std::array<std::array<uint8_t, QDF_NORMVALUES>, QDF_NORMTABS> normtabs;
    std::array<uint8_t, QDF_RLABELS> rlabels;
    std::array<uint8_t, QDF_SLEEPT> sleept;
    QString SAN_PARS;
    QString compiled_main_text;
    uint16_t mopt;
    uint8_t year_offset;
    uint16_t tim_int, tim_rnd, mintim;
    uint8_t filecmd;
    PARAMS params, push_params, sav_params;
};
CompiledTables save_compiled_tables();
void restore_compiled_tables(const CompiledTables &t);

} // namespace qdf
