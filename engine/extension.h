// The engine's extension point: how a subsystem above the engine (screens, recorder, questionnaires,
// analysis, device links, the shell) brings its statements, value functions and string items to the
// interpreter, and its share of the run start, the background pass and the end of a run.
//
// A subsystem fills one EngineExtension in its own folder and calls register_extension once at start-up
// (the workbench and tclrun both do it through the same installer). The engine never names the
// subsystem's operations: it only dispatches through the tables that the registrations fill.
#pragma once

#include "engine/TCL_EXECUTE.h"

#include <QString>

#include <array>
#include <vector>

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
class SecondKeywordTable {
public:
    void set(uint16_t statement, uint16_t second, StatementHandler h);
    // The pair's handler, or none.
    StatementHandler find(uint16_t statement, uint16_t second) const
    {
        if (statement >= OPCODE_COUNT || second >= OPCODE_COUNT || row_[statement] == 0)
            return nullptr;
        return rows_[size_t(row_[statement] - 1)][second];
    }
    // Copies the filled pairs of from over this table.
    void overlay(const SecondKeywordTable &from);

private:
    std::array<uint8_t, OPCODE_COUNT> row_{}; // 1-based index into rows_; 0: the statement has no pairs
    std::vector<HandlerTable> rows_;
};

struct EngineExtension {
    // Names the registration (one registration per name; registering a name again replaces it).
    const char *name = "";
    // Each fills the slots of the codes this subsystem owns; slots left empty keep what the engine has.
    void (*statements)(HandlerTable &) = nullptr;
    void (*values)(ValueHandlerTable &) = nullptr;
    void (*strings)(StringItemTable &) = nullptr;
    // The second keywords this subsystem serves (a pair registered here takes over the engine's stand-in).
    void (*secondKeywords)(SecondKeywordTable &) = nullptr;
    // At every run start, after the engine's own run start (screens measured, stacks and timers reset).
    void (*runStart)(TCL_EXECUTE &) = nullptr;
    // The background pass (every 256 statements, in waits and on the background timer); not while the
    // script holds the lock.
    void (*background)() = nullptr;
    // The acquisition part of the background pass: also runs in the busy waits and while the script holds
    // the lock with flag 2, so recording never stalls. Keep it short.
    void (*acquisition)() = nullptr;
    // At every end of a run, however it ended, before the engine releases its strings and arrays.
    void (*runEnd)(TCL_EXECUTE &) = nullptr;
};

// Adds (or replaces, by name) a subsystem's registration. Not while a script runs.
void register_extension(const EngineExtension &e);
// Takes a registration back (tests); unknown names are ignored.
void unregister_extension(const char *name);

// The live dispatch tables: the engine's own entries overlaid with every registration's. Built when the
// first interpreter is made and again at every registration.
namespace extension_detail {
extern HandlerTable statements;
extern ValueHandlerTable values;
extern StringItemTable strings;
extern SecondKeywordTable secondKeywords;
// Builds the tables once (the interpreter's constructor calls it).
void ensure_built();
} // namespace extension_detail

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

// The hooks of every registration, in registration order (called by the interpreter and the time base).
void run_extensions_start(TCL_EXECUTE &ex);
void run_extensions_background();
void run_extensions_acquisition();
void run_extensions_end(TCL_EXECUTE &ex);
