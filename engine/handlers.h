// Each group of statements registers its handlers into the dispatch table in one function.
#pragma once

#include "TCL_EXECUTE.h"

void register_time_handlers(HandlerTable &t);    // PAUSE, TICKS, UTICKS, LOCK, SLEEP, RRTIME, TIME =, BLOCK, WAIT, CHAIN
void register_assign_handlers(HandlerTable &t);  // numeric, string and character assignments and settings
void register_control_handlers(HandlerTable &t); // IF, FOR, SWITCH, GOTO, GOSUB, ... END
void register_print_handlers(HandlerTable &t);   // PRINT
void register_array_handlers(HandlerTable &t);   // array statements
void register_random_handlers(HandlerTable &t);  // random numbers, pools, shuffles
void register_timer_handlers(HandlerTable &t);   // script timers and automatic variables
void register_message_handlers(HandlerTable &t); // MESSAGE, BEEP, HELP, REQUIRE, COPT, ... run settings
