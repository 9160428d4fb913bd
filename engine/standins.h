// What the engine answers for the statements, value functions, string items and questions that other
// subsystems own, until one registers its own (extension.h): each stand-in reads its operands exactly as
// the compiler laid them out, so the run goes on behind it, and answers "nothing there" (0, the empty text,
// no effect) without calling anybody.
#pragma once

#include "engine/extension.h"

#include <QString>

#include <cstdint>

void register_statement_standins(HandlerTable &t);
void register_value_standins(ValueHandlerTable &t);
void register_string_standins(StringItemTable &t);
// SBOX label x y a b c e f: the serial chooser's operands. Its variables: the port choice a numeric
// variable 3 .. 1000, the port name a string variable 1 .. 100, the baud rate and DEF file choices numeric
// variables 1 .. 1000, the DEF file name a string variable whose absolute value is 1 .. 100.
struct SboxOperands {
    QString label;
    double x = 0, y = 0;
    int32_t port = 0, portName = 0, baud = 0, def = 0, defName = 0;
};
// Reads SBOX's operands and checks its variable numbers: a bad one ends the run with the range error
// before a dialog shows, with or without the workbench. False when the run ends.
bool read_sbox_operands(TCL_EXECUTE &ex, PC_P &ic, SboxOperands &o);
// USBOX label folder x y r i g: the subject chooser's operands; r, the result, a string variable 1 .. 100.
struct UsboxOperands {
    QString label, folder;
    double x = 0, y = 0;
    int32_t result = 0, subject = 0, flags = 0;
};
// Reads USBOX's operands and checks its result variable (the range error otherwise). False when the run
// ends.
bool read_usbox_operands(TCL_EXECUTE &ex, PC_P &ic, UsboxOperands &o);

// Every question answered: nothing plays, no display timing, no recorder, the mailbox in this process.
EngineQueries standin_queries();

// A dialog's point while no script screen is open: the caller gave it as a window's point (x, y from the
// bottom, the script's y turned with the interpreter's scrnys), so the turn is undone and the point counts
// from the top left of display 1, as the script gave it. Without an interpreter the point stands as given.
void display_point(double x, double y, int &sx, int &sy);
