// The compiler: one object translates one whole TCL script into an operation-code program, written into
// the interpreter's program buffer as it reads the source line by line. There is no token list and no
// syntax tree: keywords are matched at the read position.
#pragma once

#include "TCL_structs.h"

#include <QString>
#include <QStringList>

class TCL_EXECUTE;

// The read position on a source line: the index of the next character and the characters left behind it.
struct LineRange {
    int location = 0;
    int length = 0;
};

// Process-wide compiler state.
extern uint16_t g_error;    // the error the expression compilers and lexical routines set
extern uint16_t error_line; // the line the editor marks after a compile error
extern uint32_t prglen;     // length in bytes of the last compiled program
extern uint16_t strcount;   // next free entry of the interpreter's string table
extern int16_t brackets;    // open brackets of the expression being compiled
extern int16_t bfpos;

class TCL_COMPILER {
public:
    TCL_COMPILER();
    ~TCL_COMPILER();

    // `compile:exe:`: compiles source into exe's program buffer. Returns 0, or the compile error code after
    // showing the error alert. exe->homepath must be set (include files are found from it).
    int32_t compile(const QString &source, TCL_EXECUTE *exe);

    // ---- Code emission: every write is checked against the program buffer. A write that does not fit
    // sets g_error (RANGE_ERROR) and writes nothing. ----
    bool emit16(uint16_t v);
    bool emit32(uint32_t v);
    bool emitf64(double v);
    bool emitvar(uint32_t varref) { return emit32(varref); }
    // Patches a 4-byte operand written earlier (a forward jump target).
    void patch32(PC_P at, uint32_t v);

    // ---- Lexical routines (lexer.cpp) ----


    // ---- Numeric expressions (numexpr_compiler.cpp) ----


    // ---- String expressions (strexpr_compiler.cpp) ----


    // ---- Assignments (assign_compiler.cpp) ----


    // ---- Source preparation: include files, comments, labels, macros, aliases (source_prep.cpp) ----


    // ---- Statements and the command table (compiler.cpp) ----


    // ---- Control flow statements (control_compiler.cpp) ----


    // ---- Array statements (array_compiler.cpp) ----


    TCL_EXECUTE *tcle = nullptr; // the interpreter being compiled into
    PC_P pc = 0;                 // where the next code is written
    QString source;
};
