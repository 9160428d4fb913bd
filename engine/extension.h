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

// A second keyword of a statement that carries one (SET SCREEN, CLOSE SCREEN, DRAW PICT, ...): the handler
// runs with the position behind the second code. One statement's second keywords may belong to several
// subsystems, so they are registered one pair at a time.
struct SecondKeyword {
    uint16_t first = 0;
    uint16_t second = 0;
    StatementHandler handler = nullptr;
};
using SecondKeywordList = std::vector<SecondKeyword>;

struct EngineExtension {
    // Names the registration (one registration per name; registering a name again replaces it).
    const char *name = "";
    // Each fills the slots of the codes this subsystem owns; slots left empty keep what the engine has.
    void (*statements)(HandlerTable &) = nullptr;
    void (*values)(ValueHandlerTable &) = nullptr;
    void (*strings)(StringItemTable &) = nullptr;
    // Second keywords this subsystem serves. A first code that no statement handler claims gets the
    // engine's reader of the second code, which dispatches to these.
    void (*secondKeywords)(SecondKeywordList &) = nullptr;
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
// Builds the tables once (the interpreter's constructor calls it).
void ensure_built();
} // namespace extension_detail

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

// The hooks of every registration, in registration order (called by the interpreter and the time base).
void run_extensions_start(TCL_EXECUTE &ex);
void run_extensions_background();
void run_extensions_acquisition();
void run_extensions_end(TCL_EXECUTE &ex);
