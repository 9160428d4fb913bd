// What the engine answers for the statements, value functions, string items and questions that other
// subsystems own, until one registers its own (extension.h): each stand-in reads its operands exactly as
// the compiler laid them out, so the run goes on behind it, and answers "nothing there" (0, the empty text,
// no effect) without calling anybody.
#pragma once

#include "engine/extension.h"

void register_statement_standins(HandlerTable &t);
void register_value_standins(ValueHandlerTable &t);
void register_string_standins(StringItemTable &t);
// Every question answered: nothing plays, no display timing, no recorder, the mailbox in this process.
EngineQueries standin_queries();
