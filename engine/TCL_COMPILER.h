// The compiler: one object translates one whole TCL script into an operation-code program, written into
// the interpreter's program buffer as it reads the source line by line. There is no token list and no
// syntax tree: keywords are matched at the read position.
#pragma once

#include "TCL_structs.h"

#include <QString>
#include <QStringList>

#include <array>
#include <stdexcept>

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
    static constexpr int NUM_LABELS = 512;     // label definitions, label references, macros, macro calls
    static constexpr int NUM_MACRO_ARGS = 16;  // parameters of one macro

    // What a macro parameter or an alias stands for.
    enum AliasKind : uint16_t {
        AL_END = 0,   // none
        AL_BUF = 1,   // a numbered numeric variable
        AL_STR = 2,   // a numbered string variable
        AL_BUF_A = 3, // a numeric alias
        AL_STR_A = 4, // a string alias with storage of its own
    };
    // A label definition or a reference to a label or macro: pc is the label's code position, or the
    // position of the 4-byte target that waits for it; line is the 0-based line in the expanded text.
    struct LABELS {
        QString label;
        PC_P pc = 0;
        int32_t line = 0;
    };
    struct ARGS {
        uint16_t type = AL_END;
        uint32_t bp = 0;     // numeric parameters: the variable reference (make_varref)
        uint16_t sindex = 0; // string parameters: the string variable index
    };
    struct MACROS {
        QString label;
        PC_P pc = 0; // first instruction of the body
        std::array<ARGS, NUM_MACRO_ARGS> arglist{};
        uint16_t argcnt = 0;
        int32_t line = 0;
        bool defined = false; // the pass compiled its body (a name can be registered without one)
    };

    // Pastes the include files into text and fills subfiles; false after setting g_error.
    bool expand_includes(QString &text);
    // Registers every macro name before the pass, so a macro can be called above its definition.
    void macro_prepass(const QStringList &lines);
    // Comments, labels, INCLUDE, MACRO, ENDM, macro calls and alias definitions at the statement start.
    // True when the line was taken (the caller tests g_error).
    bool prepare_statement(const QString &line, LineRange &r);
    // The first macro whose name stands at r (moved behind it), or -1.
    int find_macro(const QString &line, LineRange &r) const;
    // Writes one assignment per parameter of macro m from the arguments at r; false after g_error.
    bool compile_macro_params(const MACROS &m, const QString &line, LineRange &r);
    // Writes I_MCALL and its target slot and records the call of macro m for the fix-up.
    bool emit_macro_call(const MACROS &m);
    // The index of the first alias entry of table whose name stands at r (moved behind it), or -1.
    int match_alias(const QStringList &table, const QString &line, LineRange &r) const;
    static QString alias_name(const QString &entry);
    static int alias_number(const QString &entry);
    // The variable reference of numeric alias i, and the string target (code, index) of string alias i.
    uint32_t num_alias_ref(int i) const;
    // Adds "name:nnnn" to table; maxn limits n, storage the aliases with storage of their own.
    bool add_alias(QStringList &table, const QString &name, int n, int maxn, int storage);
    // An assignment to a new name declares it; false after g_error.
    bool declare_implicit_alias(const QString &line, LineRange &r);
    // Fills the label and macro targets; sets g_error for the last one missing.
    void resolve_references();

    QStringList num_alias_table, str_alias_table, abf_alias_table;
    std::array<LABELS, NUM_LABELS> ldest, lsource, msource;
    std::array<MACROS, NUM_LABELS> mdest;
    uint16_t ldcnt = 0, lscnt = 0, mscnt = 0, mdcnt = 0;
    bool comment_mode = false;
    bool macro_open = false;  // a MACRO line waits for its ENDM
    PC_P macro_slot = 0;      // the I_MACRO target of the open definition
    int32_t macro_line = 0;   // its line, for the report when ENDM never comes


    // ---- Statements and the command table (compiler.cpp) ----
    // Compiles the statements of one line from r, including what follows THEN and ELSE.
    void compile_statement(const QString &line, LineRange &r);
    // A statement of the command table at r; false when no row matches (nothing written).
    bool compile_table_statement(const QString &line, LineRange &r);
    bool compile_arg(uint16_t kind, const QString &line, LineRange &r);
    // PRINT and SAVE items: rounds of a string and a numeric try until the line ends.
    bool compile_print_items(const QString &line, LineRange &r);
    // A literal count for the counted argument kinds; -1 after setting error.
    long compile_count(const QString &line, LineRange &r, uint16_t error);
    void skip_spaces(const QString &line, LineRange &r) const;
    static bool at_line_end(const QString &line, const LineRange &r);
    static bool at_comment_or_end(const QString &line, const LineRange &r);

    // What a trial compilation may change, and putting it back when the trial fails.
    struct TrialState {
        PC_P pc;
        uint16_t strcount, g_error, mscnt;
        int16_t brackets, bfpos;
    };
    TrialState save_trial() const;
    void restore_trial(const TrialState &t);
    // Compiles a string (numeric) expression at r; on failure puts everything back and returns false.
    bool try_getstr(const QString &line, LineRange &r);
    bool try_getnum(const QString &line, LineRange &r, uint16_t options);

    // Shows the compile error alert and sets error_line.
    void report_error(int32_t code, int32_t line1);

    QStringList lines;        // the expanded text, one entry per line
    int32_t cur_line = 0;     // the line being compiled (0-based)
    QString err_name;         // the name an error text names (include file, label, macro)
    int32_t err_line = -1;    // the 1-based expanded line of an error found away from the current line
    bool redo_after_alias = false; // the statement is compiled again after an implicit declaration

    // An unreadable construct that ends the compilation through the exception report.
    struct CompileException : std::runtime_error {
        using std::runtime_error::runtime_error;
    };


    // ---- Control flow statements (control_compiler.cpp) ----
    static constexpr int NUM_BLOCKS = 32;        // open FORs, SWITCHes and IFs, each
    static constexpr int NUM_SWITCH_BREAKS = 128; // BREAKs of one SWITCH
    static constexpr int NUM_BLOCK_KINDS = 128;
    enum BlockKind : uint8_t { FOR_NEXT = 0, SWITCH = 1 };
    struct FN_STACK {
        PC_P dest_pc = 0; // the exit target of an open FOR
    };
    struct SW_STACK {
        PC_P dest_pc = 0; // the last CASE's next-arm target
        std::array<PC_P, NUM_SWITCH_BREAKS> sbr_pc{};
        int16_t ccount = 0;
        int16_t scount = 0;
        bool default_last = false; // a DEFAULT stands behind the last CASE
    };
    // flags: bit 0 a condition was compiled, bit 1 an ELSE, bit 2 a THEN.
    struct IT_STACK {
        PC_P then_pc = 0;
        PC_P else_pc = 0;
        uint16_t flags = 0;
    };
    // A control statement at r; false when none matches. again: compile the rest of the line.
    bool compile_control(const QString &line, LineRange &r, bool &again);
    // The one-line IF bookkeeping at the start of a statement.
    bool one_line_if_step();
    bool compile_condition(const QString &line, LineRange &r);
    bool compile_then(const QString &line, LineRange &r);
    bool close_if(); // ENDIF, written or implied by a one-line IF
    bool compile_jump(uint16_t code, const QString &line, LineRange &r);
    bool compile_ongoto(uint16_t code, const QString &line, LineRange &r);
    bool add_label_ref(const QString &line, LineRange &r);

    std::array<FN_STACK, NUM_BLOCKS> fnstack{};
    std::array<SW_STACK, NUM_BLOCKS> swstack{};
    std::array<IT_STACK, NUM_BLOCKS> itstack{};
    std::array<uint8_t, NUM_BLOCK_KINDS> bstack{};
    int16_t fncnt = 0, swcnt = 0, itcnt = 0, bscount = 0;
    int16_t if_flag = 0;
    uint16_t if_sflag = 0;
    bool if_id = false;
    bool and_or_string = false;


    // ---- Array statements (array_compiler.cpp) ----
    // An element or whole-array statement; array_ref is the array reference read at the statement start
    // (n > 0 array n, n < 0 the alias array -n - 1) and r stands behind its name.
    void compile_array_statement(const QString &line, LineRange &r, int16_t array_ref);
    // SET ALEN, with r behind "ALEN".
    void compile_set_alen(const QString &line, LineRange &r);


    TCL_EXECUTE *tcle = nullptr; // the interpreter being compiled into
    PC_P pc = 0;                 // where the next code is written
    QString source;
};
