// What the engine answers for the statements, value functions, string items and questions that other
// subsystems own, until one registers its own (extension.h): each stand-in reads its operands exactly as
// the compiler laid them out, so the run goes on behind it, and answers "nothing there" (0, the empty text,
// no effect) without calling anybody.
#pragma once

#include "engine/extension.h"

void register_statement_standins(HandlerTable &t);
void register_value_standins(ValueHandlerTable &t);
void register_string_standins(StringItemTable &t);
// The variables the serial chooser (SBOX) writes into: the port choice a numeric variable 3 .. 1000, the
// port name a string variable 1 .. 100, the baud rate and DEF file choices numeric variables 1 .. 1000,
// the DEF file name a string variable whose absolute value is 1 .. 100. Anything else ends the run with
// the range error before a dialog shows, with or without the dialog.
bool sbox_variables_ok(int32_t port, int32_t portName, int32_t baud, int32_t def, int32_t defName);
// The subject chooser's (USBOX) result: a string variable 1 .. 100.
bool usbox_variable_ok(int32_t result);

// Every question answered: nothing plays, no display timing, no recorder, the mailbox in this process.
EngineQueries standin_queries();
