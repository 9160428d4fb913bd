// Each group of statements registers its handlers into the dispatch table in one function.
#pragma once

#include "engine/TCL_EXECUTE.h"

class SecondKeywordTable;

// All of the above, in this order (the extension point builds its table from them).
void register_engine_statement_handlers(HandlerTable &t);

void register_time_handlers(HandlerTable &t);    // PAUSE, TICKS, UTICKS, LOCK, SLEEP, RRTIME, TIME =, BLOCK, WAIT, CHAIN
void register_assign_handlers(HandlerTable &t);  // numeric, string and character assignments and settings
void register_control_handlers(HandlerTable &t); // IF, FOR, SWITCH, GOTO, GOSUB, ... END
void register_print_handlers(HandlerTable &t);   // PRINT
void register_array_handlers(HandlerTable &t);   // array statements
void register_random_handlers(HandlerTable &t);  // shuffles
void register_timer_handlers(HandlerTable &t);   // script timers and automatic variables
void register_message_handlers(HandlerTable &t); // MESSAGE, BEEP, REQUIRE
void register_file_handlers(HandlerTable &t);    // paths, file operations, output files, text files, array files

// The second keywords the engine serves itself, and its stand-ins for those of the subsystems above it.
void register_engine_second_keywords(SecondKeywordTable &t);

void register_timer_second_keywords(SecondKeywordTable &t); // SET TIMER, KILL AUTO
void register_file_second_keywords(SecondKeywordTable &t);  // DEFINE PATH, LOAD TEXT, CLOSE OUTPUT, SAVE DEF, ...
void register_xls_handlers(HandlerTable &t);     // XLSC, XLSR, XLSW, XLSD, ... and the .xlsx twins
void register_zip_handlers(HandlerTable &t);     // ZIPN, ZIPA, ZIPC, UZIPN, UZIPA, UZIPC

// Finishes (or closes) the run's open archive; at every run start and end.
void close_script_archive(TCL_EXECUTE *ex = nullptr);
