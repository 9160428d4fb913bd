// The command table: every statement keyword that the compiler finds by scanning rows in order, with the
// operation code it writes and the kinds of arguments it compiles behind it. Row order is meaningful: the
// first row whose keyword matches wins, and the rows behind a COMP_CMD row are its second keywords.
#pragma once

#include <cstdint>

// What the compiler accepts and writes for one argument of a row.
enum ArgKind : uint16_t {
    NO_ARG = 0,     // end of the list
    NUM_ARG = 1,    // a numeric expression
    STR_ARG = 2,    // a string expression
    COMP_CMD = 3,   // first kind only: a second keyword follows, found by scanning on from the next row
    OPT_NUM = 4,    // an optional numeric expression; absent (line end or "//"): the literal 0.0
    OPT_STR = 5,    // an optional string expression; absent: the empty string
    NADR_ARG = 6,   // nothing is compiled
    SADR_ARG = 7,   // a string expression naming the string variable the statement writes
    EQU_NUM = 8,    // the numeric assignment tail
    EQU_STR = 9,    // the string assignment tail
    N_ARGS1 = 10,   // a literal count, then that many numeric expressions
    N_ARGS2 = 11,   // a literal count, then that many pairs of numeric expressions
    EQU_IBNUM = 12, // "[" index "]" and the numeric assignment tail
    EQU_IBSTR = 13, // "[" index "]" and the string assignment tail
    N_SARGS1 = 14,  // a literal count, then items of a string and/or a numeric expression
    N_SARGS2s = 15, // a literal count, then items of a number and a string (or a second number)
    N_33s = 16,     // 33 string expressions, the empty string for each one past the line's end
};

constexpr int TCL_CMD_MAXARGS = 24;

// The keyword is held in the row itself rather than pointed to: a table without pointers needs no
// relocation when the program is loaded, so it stays in read-only pages that are read only when a script
// is compiled.
constexpr int TCL_CMD_NAME_SIZE = 12; // the longest keyword and its terminating zero

struct TCL_CMD {
    char name[TCL_CMD_NAME_SIZE];      // the keyword as written in scripts
    uint16_t opcode;                   // the code written for it
    uint16_t arglist[TCL_CMD_MAXARGS]; // argument kinds, ended by NO_ARG
};

constexpr int TCL_CMDS_ROWS = 275;
// The last row's keyword is "-": it ends every scan.
extern const TCL_CMD tcl_cmds[TCL_CMDS_ROWS];

class KeywordIndex;
// The rows' keywords up to the "-" row, by first character and in row order: entry i is row i.
const KeywordIndex &tcl_cmd_keywords();
