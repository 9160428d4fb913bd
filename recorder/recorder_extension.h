// The recorder interface as the script engine reaches it: the recorder statements, values and string
// items, and the closing of the ports at the end of every run, registered through the extension point.
#pragma once

#include "engine/TCL_EXECUTE.h"

// Registers the recorder's statements, values and string items with the engine (idempotent).
void register_recorder_extension();

// The recorder's second-keyword statements, each called behind its second keyword: SET SPORT, START REC,
// STOP REC.
void exec_set_sport(TCL_EXECUTE &ex, PC_P &ic);
void exec_start_rec(TCL_EXECUTE &ex, PC_P &ic);
void exec_stop_rec(TCL_EXECUTE &ex, PC_P &ic);
