/*
 * Holds the engine's process-wide script state, turns error codes into alert texts and maps packed
 * variable references to the storage behind them. The string and text item tables live in
 * never-destroyed unions and are reached through array references, so other code indexes them like
 * ordinary arrays. engine_reset puts the script state back for tests; the untouched flags may be
 * true only while the tables they describe are clear.
 */
#include "engine/TCL_structs.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/arrays.h"
#include "engine/engine_limits.h"
#include "engine/paths.h"
#include "engine/random.h"
#include "engine/text_files.h"
#include "engine/timers.h"
#include "engine/xls_layer.h"

double buffers[NUM_BUFFERS];
double alias_buffers[NUM_BUFFERS];
namespace {
constinit LifetimeTable<QString, NUM_SBUFFERS> sbuffers_table;
constinit LifetimeTable<QString, NUM_SBUFFERS> sbuffersa_table;
constinit LifetimeTable<DTEXT, NUM_DTEXT> dtext_table;
} // namespace
QString (&sbuffers)[NUM_SBUFFERS] = sbuffers_table.items;
QString (&sbuffersa)[NUM_SBUFFERS] = sbuffersa_table.items;
ABUFF abuffers[NUM_ABUFFERS];
ABUFF aabuffers[NUM_ABUFFERS];
DTEXT (&dtext)[NUM_DTEXT] = dtext_table.items;
bool dtext_emptied = false;
bool variables_untouched = true;
bool texts_untouched = true;
TWINDOW twindows[NUM_TWINDOWS];
USER userinfo;
double sysvars[SV_COUNT];
QString i_msres;
double weight = 0;
int16_t style = 0;
double rtrigger = 0;
uint8_t rt_hour = 0, rt_mins = 0, rt_secs = 0, rt_day = 0, rt_month = 0, rt_year = 0;
uint8_t numchans = 0;
int16_t loadflag = 0;
void *tboxp = nullptr;
uint8_t pbproc = 0;

TCL_EXECUTE *tcle = nullptr;

uint8_t lockflag = 0;
uint8_t bgtasks_activ = 0;

double RelTime = 0, StartTime = 0, TimeOut = 0;
int64_t PresentationTime = 0, TTime = 0, IOTime = 0;
uint8_t TKey = 0;
double cpu_sleep = 0;
double last_lp = 0;

double glob_options = 0;
double sysvers = 6.0;
uint16_t globxs = 0, globys = 0;
int16_t cursor_visible = 1;
bool lcd_present = false;
uint8_t userconfig = 0;
QChar number_delim = QLatin1Char(',');
uint32_t next = 1;

QString chain_path;
int32_t chain_flag = 0;

const char *rterror_text(uint16_t code)
{
    // Indexed by RtError, so the order must follow the enum; the table ends at 10, and
    // RT_UNKNOWN_ERROR (11) takes the fallback text.
    static const char *const texts[] = {
        "",
        "Stack underflow",
        "Index error",
        "Memory error",
        "No parameter error",
        "File IO error",
        "Input Output error",
        "Array error",
        "Program was stopped by user interaction",
        "Parameter error",
        "Range error",
    };
    return code < sizeof texts / sizeof texts[0] ? texts[code] : "Unkown error";
}

const char *cmperror_text(uint16_t code)
{
    // The position is the CmpError value: STRTAB_ERROR (22) picks the last entry and 23 falls
    // outside. A "%@" is returned unfilled.
    static const char *const texts[] = {
        "",
        "Syntax error",
        "Operand error",
        "Range error",
        "String error",
        "Number error",
        "Bracket error",
        "Parameter error",
        "NEXT without FOR error",
        "FOR without NEXT error",
        "THEN without IF error",
        "ELSE Without NEXT error",
        "ENDIF Without IF error",
        "Unknown Error",
        "Duplicate label error",
        "Double define error",
        "Argument list error",
        "Macro parameter error",
        "Subfile '%@' not found",
        "Label '%@' not found",
        "Macro '%@' not found",
        "IF,ENDIF mismatch",
        "Too many texts in quotes (a program holds at most 1998)",
    };
    // Holds only while NUM_STRINGS is 2000; another size stops the build until the number in the
    // text is changed too.
    static_assert(NUM_STRINGS - 2 == 1998, "the text of STRTAB_ERROR gives the string table's room");
    return code < sizeof texts / sizeof texts[0] ? texts[code] : "Unknown Error";
}

// The top byte of ref selects the table and the low 24 bits are the zero-based element:
// (VT_BUFFERS << 24) | 4 gives &buffers[4], which is variable 5. An unknown kind or an index past
// the table's end gives nullptr, so callers must test the result.
double *varref_address(uint32_t ref)
{
    const uint32_t index = ref & 0xFFFFFF;
    switch (ref >> 24) {
    case VT_BUFFERS:
        return index < NUM_BUFFERS ? &buffers[index] : nullptr;
    case VT_ALIAS_BUFFERS:
        return index < NUM_BUFFERS ? &alias_buffers[index] : nullptr;
    case VT_SYSTEM:
        return index < SV_COUNT ? &sysvars[index] : nullptr;
    default:
        return nullptr;
    }
}

void engine_reset()
{
    for (auto &b : buffers)
        b = 0;
    for (auto &b : alias_buffers)
        b = 0;
    // clear() leaves a null text, not merely an empty one, as texts_untouched promises.
    for (auto &s : sbuffers)
        s.clear();
    for (auto &s : sbuffersa)
        s.clear();
    release_all_arrays();
    release_string_tables();
    for (auto &d : dtext)
        d = DTEXT{};
    dtext_emptied = false;
    // True again only because the loops above cleared the tables; without them the next
    // compilation or run start would skip its clearing and see old values.
    variables_untouched = true;
    texts_untouched = true;
    // Only the pointers are dropped; the objects are not deleted here.
    for (auto &w : twindows)
        w = TWINDOW{};
    userinfo = USER{};
    for (auto &v : sysvars)
        v = 0;
    i_msres.clear();
    weight = 0;
    style = 0;
    rtrigger = 0;
    lockflag = 0;
    bgtasks_activ = 0;
    RelTime = StartTime = TimeOut = 0;
    PresentationTime = TTime = IOTime = 0;
    TKey = 0;
    cpu_sleep = 0;
    last_lp = 0;
    glob_options = 0;
    cursor_visible = 1;
    userconfig = 0;
    // Start values other than zero, such as this comma, must match the definitions above.
    number_delim = QLatin1Char(',');
    random_reset();
    timers_reset();
    xls_reset();
    chain_path.clear();
    chain_flag = 0;
    globalpath.clear();
    lastprint = 0;
    numchans = 0;
    loadflag = 0;
    tboxp = nullptr;
    pbproc = 0;
}
