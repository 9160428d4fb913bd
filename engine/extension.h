// The engine's extension point: how a subsystem above the engine (screens, recorder, questionnaires,
// analysis, device links, the shell) brings its statements, value functions and string items to the
// interpreter, and its share of the run start, the background pass and the end of a run.
//
// A subsystem fills one EngineExtension in its own folder and calls register_extension once at start-up
// (the workbench and tclrun both do it through the same installer). The engine never names the
// subsystem's operations: it only dispatches through the tables that the registrations fill, calls their
// hooks, and asks the few questions of EngineQueries. Until a subsystem registers, the engine's stand-ins
// (standins.h) answer for it.
#pragma once

#include "engine/TCL_EXECUTE.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <vector>

class QObject;

// A value function of the numeric evaluator: called with the position behind its code, reads its operands
// (arguments through getnum and getstr) and returns its value, or sets rterror.
using ValueHandler = double (*)(TCL_EXECUTE &ex, PC_P &ic);
// Codes above I_MBRES_ADR are never value functions.
using ValueHandlerTable = std::array<ValueHandler, I_MBRES_ADR + 1>;

// A string item of the string evaluator: called with the position behind its code, reads its operands and
// appends its text to out, or sets rterror.
using StringItemHandler = void (*)(TCL_EXECUTE &ex, PC_P &ic, QString &out);
using StringItemTable = std::array<StringItemHandler, OPCODE_COUNT>;

// The statements with a second keyword (DEFINE, LOAD, CLOSE, SAVE, SET, KILL, ...) read its code behind
// their own and run the handler of that pair, called with the position behind the second code. A
// subsystem serves the forms it owns this way without taking over the statement's other forms (the
// screens serve CLOSE SCREEN and SAVE PICT, the recorder LOAD DEF, while CLOSE OUTPUT stays the engine's).
//
// The pairs are few (a dozen first codes, a few dozen second codes), so the table keeps a grid of only
// the codes that take part: a row per first code, a column per second code, and two small indexes from
// code to row and column. Row 0 and column 0 are empty and stand for every code without pairs, so a
// lookup is two index reads and one cell read, without a test for an absent row or column.
class SecondKeywordTable {
public:
    SecondKeywordTable() : cells_(1, nullptr) {}
    void set(uint16_t statement, uint16_t second, StatementHandler h);
    // The pair's handler, or none.
    StatementHandler find(uint16_t statement, uint16_t second) const
    {
        if (statement >= OPCODE_COUNT || second >= OPCODE_COUNT)
            return nullptr;
        return cells_[size_t(row_[statement]) * stride_ + col_[second]];
    }
    // Whether any pair of the statement is served.
    bool serves(uint16_t statement) const { return statement < OPCODE_COUNT && row_[statement] != 0; }
    // Calls f(statement, second, handler) for every filled pair.
    template <typename F>
    void forEachPair(F &&f) const
    {
        for (size_t r = 1; r <= firsts_.size(); ++r)
            for (size_t c = 1; c <= seconds_.size(); ++c)
                if (const StatementHandler h = cells_[r * stride_ + c])
                    f(firsts_[r - 1], seconds_[c - 1], h);
    }
    // Copies the filled pairs of from over this table; with claimed, also records them there, and a pair
    // claimed before is a programming error.
    void overlay(const SecondKeywordTable &from, SecondKeywordTable *claimed = nullptr);

private:
    std::array<uint16_t, OPCODE_COUNT> row_{}; // a first code's row; 0: the code has no pairs
    std::array<uint16_t, OPCODE_COUNT> col_{}; // a second code's column; 0: no pair has it
    std::vector<uint16_t> firsts_;             // the code of row r at r - 1
    std::vector<uint16_t> seconds_;            // the code of column c at c - 1
    size_t stride_ = 1;                        // cells of a row: column 0, the columns and room for more
    std::vector<StatementHandler> cells_;      // (rows + 1) * stride_ handlers, row by row
};

// What engine statements ask of another subsystem in the middle of a statement. Each question is answered
// by at most one registration (two claiming one is a programming error); until one does, the engine's
// stand-in answers: nothing plays, no display timing, no recording, the mailbox lives in this process.
struct EngineQueries {
    // WAIT SOUND n and SOUND(n): slot 1..32 still plays; slot 0 is the generated or recorded stream.
    bool (*soundPlaying)(int slot) = nullptr;
    // WAIT MOVIE and MOVIE, MOVIE2: the movie in slot 0 or 2 of a script screen view plays.
    bool (*moviePlaying)(QObject *view, uint16_t slot) = nullptr;
    // The display timing of a screen (1 or 2; 0 the current one): operation 1 the refresh rate (SCRNFREQ),
    // 3 waits for the vertical blank (WAIT VBL).
    double (*getvbl)(uint16_t op, uint16_t screen) = nullptr;
    // A point of the current view's window (x, y from its bottom) in screen coordinates (HELP).
    void (*viewToScreen)(double x, double y, int &sx, int &sy) = nullptr;
    // The outputs of the script timers: an online channel's external value, the bit-bang outputs and the
    // handshake lines of port 2, a sound file in slot 1..32 (0 or -1).
    void (*setChannelExternalValue)(uint16_t ch, double v) = nullptr;
    int (*bitbang)(uint16_t command) = nullptr;
    void (*shand2)(int32_t flags) = nullptr;
    int32_t (*playSoundFile)(const QString &path, int16_t slot, double volume) = nullptr;
    // ZDDCHAN of the array statements: up to SIZE samples of channel ch of the loaded recording from
    // offset on; 0 or -1.
    int16_t (*loadZddChan)(uint16_t ch, uint32_t offset, ABUFF &a) = nullptr;
    // The eye-tracker mailbox: its value block (1040 doubles, or none), and its hand-back when an array
    // that lies in it is released.
    double *(*ipcValueBlock)() = nullptr;
    void (*Return_IPC_Memory)() = nullptr;
    // An array's storage is about to be freed or handed back (SET ALEN, the copy forms, the run's end):
    // whoever still reads or writes it (a sound stream playing or recording the array) lets go first.
    void (*releasingArray)(const double *storage) = nullptr;
    // A smart-meter chunk that reached the service console: decoded and its values printed through print
    // (the entries printed, or -1 for a chunk that is no whole meter frame).
    int (*smlParse)(const uint8_t *bytes, int32_t count, const std::function<void(const QByteArray &)> &print) = nullptr;
    // DRAW GRAPH's time-frequency display: the bins per channel and the noise floor of the current
    // time-frequency analysis; false when none is designed.
    bool (*timeFreqAnalysis)(int &bins, double &noiseFloor) = nullptr;
};

struct EngineExtension {
    // Names the registration (one registration per name; registering a name again replaces it).
    const char *name = "";
    // Each fills the slots of the codes this subsystem owns; slots left empty keep what the engine has.
    void (*statements)(HandlerTable &) = nullptr;
    void (*values)(ValueHandlerTable &) = nullptr;
    void (*strings)(StringItemTable &) = nullptr;
    // The second keywords this subsystem serves (a pair registered here takes over the engine's stand-in;
    // a first code that no statement handler claims gets the engine's reader of the second code).
    void (*secondKeywords)(SecondKeywordTable &) = nullptr;
    // At every run start, after the engine's own run start (screens measured, stacks and timers reset).
    void (*runStart)(TCL_EXECUTE &) = nullptr;
    // The background pass (every 256 statements, in waits and on the background timer); not while the
    // script holds the lock. It runs after the engine has stepped the automatic variables and before the
    // script timers; tcle is none when no interpreter exists.
    void (*background)() = nullptr;
    // The acquisition part of the background pass: also runs in the busy waits and while the script holds
    // the lock with flag 2, so recording never stalls. Keep it short.
    void (*acquisition)() = nullptr;
    // At every end of a run, however it ended, before the engine forgets the run's windows and releases
    // its timers, strings and arrays. A subsystem releases here what it made during the run.
    void (*runEnd)(TCL_EXECUTE &) = nullptr;
    // After the engine stored a setting that other subsystems follow: I_FONT_R (ex.font), I_ZDD_CURS_R
    // (sysvars[SV_ZDD_CURS]) and I_ZDD_GFRQ_R (sysvars[SV_ZDD_GFRQ]).
    void (*settingChanged)(TCL_EXECUTE &, uint16_t code) = nullptr;
    // Before MESSAGE shows its alert (the script windows make way for it).
    void (*beforeMessage)(TCL_EXECUTE &) = nullptr;
    // The questions this subsystem answers (fields left empty: another one, or the engine's stand-in).
    EngineQueries queries;
};

// Adds (or replaces, by name) a subsystem's registration. Not while a script runs.
void register_extension(const EngineExtension &e);
// Takes a registration back (tests); unknown names are ignored.
void unregister_extension(const char *name);
// While one lives, registrations (register_extension) rebuild the dispatch tables once, when the
// outermost batch ends, instead of once each. Nothing may run a script before then.
class ExtensionBatch {
public:
    ExtensionBatch();
    ~ExtensionBatch();
    ExtensionBatch(const ExtensionBatch &) = delete;
    ExtensionBatch &operator=(const ExtensionBatch &) = delete;
};
// Whether a registration of that name is in place.
bool extension_registered(const char *name);

// The live dispatch tables: the engine's own entries overlaid with every registration's. Built when the
// first interpreter is made (or a table is first asked for) and again at every registration after that.
namespace extension_detail {
extern HandlerTable statements;
extern ValueHandlerTable values;
extern StringItemTable strings;
extern SecondKeywordTable secondKeywords;
extern EngineQueries queries;
// Builds the tables once (the interpreter's constructor calls it).
void ensure_built();
} // namespace extension_detail

// Whether the compiled program may reach a subsystem: a code that a registration serves (statement, value
// function, string item, either code of a second-keyword pair) is among the words the compiler wrote.
// False means only the engine's own statements run (the registrations' run hooks still do). A front door
// uses it to set up a subsystem's heavy needs (the window system) only for scripts that can use them.
bool program_reaches_subsystems(const Program &p);
// Every code for which program_reaches_subsystems answers true, with the registrations made so far.
std::bitset<OPCODE_COUNT> codes_reaching_subsystems();
// Runs the registered handler of a second keyword, or stops the run as an unknown instruction when no
// subsystem serves it (a statement group that is not alive yet). A statement handler of the engine calls
// this for the second keywords it does not serve itself.
void run_second_keyword(TCL_EXECUTE &ex, uint16_t first, uint16_t second, PC_P &ic);

inline const HandlerTable &statement_handlers()
{
    extension_detail::ensure_built();
    return extension_detail::statements;
}
// The evaluators read these directly: an interpreter exists, so the tables are built.
inline const ValueHandlerTable &value_handlers() { return extension_detail::values; }
inline const StringItemTable &string_items() { return extension_detail::strings; }

// The handler of a statement's second keyword: reads the second code at ic and runs the pair's handler. A
// pair that nobody serves stops the run as an unknown instruction (its statement group is not alive).
void run_second_keyword(TCL_EXECUTE &ex, uint16_t statement, PC_P &ic);
template <uint16_t Statement>
void second_keyword_statement(TCL_EXECUTE &ex, PC_P &ic)
{
    run_second_keyword(ex, Statement, ic);
}
// The same for the statements whose second keywords are a fixed set (DRAW, KILL, CLOSE): a second code
// that no pair serves does nothing, and the run goes on with the next word.
void run_known_second_keyword(TCL_EXECUTE &ex, uint16_t statement, PC_P &ic);
template <uint16_t Statement>
void known_second_keyword_statement(TCL_EXECUTE &ex, PC_P &ic)
{
    run_known_second_keyword(ex, Statement, ic);
}

// The answers to the engine's questions: every field is set (a registration's or the engine's stand-in).
inline const EngineQueries &engine_queries()
{
    extension_detail::ensure_built();
    return extension_detail::queries;
}

// The hooks of every registration, in registration order (called by the interpreter and the time base).
void run_extensions_start(TCL_EXECUTE &ex);
void run_extensions_background();
void run_extensions_acquisition();
void run_extensions_end(TCL_EXECUTE &ex);
void run_extensions_setting_changed(TCL_EXECUTE &ex, uint16_t code);
void run_extensions_before_message(TCL_EXECUTE &ex);
