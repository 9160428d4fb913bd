// The compiler: one object translates one whole TCL script into an operation-code program, written into
// the interpreter's program buffer as it reads the source line by line. There is no token list and no
// syntax tree: keywords are matched at the read position.
#pragma once

#include "engine/TCL_structs.h"
#include "engine/emitter.h"

#include <QString>
#include <QStringList>

#include <array>
#include <stdexcept>
#include <vector>

class TCL_EXECUTE;

// The read position on a source line: the index of the next character and the characters left behind it.
struct LineRange {
    int location = 0;
    int length = 0;
};

// ---- Source preparation records (source_prep.cpp fills them; the expression compilers read them) ----

// One alias of a numeric variable, string variable or array. A number n > 0 makes the alias another name
// of variable (array) n; 0 gives the alias storage of its own at its entry's index in its table
// (alias_buffers, sbuffersa or aabuffers).
struct ALIAS {
    QString name;
    uint16_t number = 0;
};
using AliasTable = std::vector<ALIAS>;

// A label definition (ldest) or a reference to be filled in at the end of the pass (lsource, msource):
// pc is the label's code position, or the position of the 4-byte slot that receives the target.
struct LABELS {
    QString label;
    PC_P pc = 0;
    int32_t line = 0;
};

// Kinds of macro parameters.
enum AliasKind : uint16_t {
    AL_END = 0,   // none
    AL_BUF = 1,   // a numbered numeric variable
    AL_STR = 2,   // a numbered string variable
    AL_BUF_A = 3, // a numeric alias
    AL_STR_A = 4, // a string alias with storage of its own
};

// One macro parameter: the numeric variable it assigns to (a variable reference) or the string index.
struct ARGS {
    uint16_t type = AL_END;
    uint32_t bp = 0;
    uint16_t sindex = 0;
};

constexpr int MACRO_MAX_ARGS = 16;

// A macro: its name, the code position of its body (NO_MACRO_BODY until the definition is compiled) and
// its parameters.
constexpr PC_P NO_MACRO_BODY = 0xFFFFFFFF;
struct MACROS {
    QString label;
    PC_P pc = NO_MACRO_BODY;
    ARGS arglist[MACRO_MAX_ARGS];
    uint16_t argcnt = 0;
    int32_t line = 0;
};

// Process-wide compiler state.
extern int32_t error_line; // the line the editor marks after a compile error
extern uint32_t prglen;     // length in bytes of the last compiled program
extern uint16_t strcount;   // next free entry of the interpreter's string table
extern int16_t brackets;    // open brackets of the expression being compiled
extern int16_t bfpos;

// The expanded text of a compilation by lines: the text itself (shared with the caller's, not copied) and
// where each line begins, one entry per line, sized once from the count of line feeds. A line becomes a
// string of its own only while it is read, so a long script is not held a second time line by line.
class SourceLines {
public:
    // Lines are the pieces between line feeds: a text ending in a line feed has an empty last line.
    void assign(const QString &text);
    void clear();
    qsizetype size() const { return qsizetype(starts_.size()); }
    QStringView view(qsizetype i) const
    {
        const qsizetype from = starts_[size_t(i)];
        const qsizetype to = size_t(i) + 1 < starts_.size() ? starts_[size_t(i) + 1] - 1 : text_.size();
        return QStringView(text_).mid(from, to - from);
    }
    QString at(qsizetype i) const { return view(i).toString(); }

private:
    QString text_;
    std::vector<qsizetype> starts_;
};

class TCL_COMPILER {
public:
    TCL_COMPILER();
    ~TCL_COMPILER();

    // `compile:exe:`: compiles source into exe's program buffer. Returns 0, or the compile error code after
    // showing the error alert. exe->homepath must be set (include files are found from it).
    int32_t compile(const QString &source, TCL_EXECUTE *exe);

    // Writes into exe's program from its first byte on, with a string table and a line table of its own
    // (compile starts so; tests that compile one piece call it themselves).
    void attach(TCL_EXECUTE *exe);

    // Every write into the program goes through out: appending, patching, inserting, taking back.
    Emitter out;

    // ---- Lexical routines (lexer.cpp) ----
    // Keyword match at the read position inside a window of `offset` characters (the keyword's own length
    // when offset is negative, which makes it a prefix match). On a match the position moves behind it.
    // Statement recognition tries dozens of keywords in a fixed order on every line, and the first
    // character turns nearly all of them away: that test is made here, without a call.
    bool mycmpstr(const QString &line, const char *cmpstr, LineRange &range, int offset = -1) const
    {
        return (offset >= 0 || first_may_match(line, range.location, cmpstr, false)) &&
               match_keyword(line, cmpstr, range, offset);
    }
    bool mycmpstr(const QString &line, const QString &cmpstr, LineRange &range, int offset = -1) const;
    // The same with letters compared without regard to case (the control-flow words and PRINT).
    bool lcmycmpstr(const QString &line, const char *cmpstr, LineRange &range, int offset = -1) const
    {
        return (offset >= 0 || first_may_match(line, range.location, cmpstr, true)) &&
               match_keyword_any_case(line, cmpstr, range, offset);
    }
    bool lcmycmpstr(const QString &line, const QString &cmpstr, LineRange &range, int offset = -1) const;
    // Steps over a number (-12.5, 12.5.3; with spec_delim set a later "." ends it and clears spec_delim).
    void skipnum(const QString &line, LineRange &range);
    // Steps to the end of an item: the next blank, + - / * & | ) ] or the end of the line.
    void skipentry(const QString &line, LineRange &range) const;
    // The variable number behind a variable's name, 1 to maxindex; 0 and RANGE_ERROR in g_error otherwise.
    uint16_t get_buf_index(const QString &line, LineRange &range, uint16_t maxindex) const;
    // An optional numeric argument (a left-out one is the literal 0.0); flags receives the value of the
    // last literal in it, or 0.
    void getoptnum(const QString &line, LineRange &range, uint16_t &flags);
    // An optional string argument (a left-out one is the empty string).
    void getoptstr(const QString &line, LineRange &range);
    bool chklabel(const QString &name) const;
    static bool chkalias(const AliasTable &table, const QString &name);
    // An array reference: the array number 1..100, -(i+1) for array alias i with storage of its own, or 0.
    int16_t FetchArray(const QString &line, LineRange &range);
    // The item text at the position (up to a blank , . + - / * = % > < ! ) or the end); kept in result.
    QString FindItemLength(const QString &line, LineRange &range);
    // The number behind the first double-quoted text of the line, 0 when there is none.
    static uint16_t chk_noption(const QString &line);
    // The first entry of table whose name stands at the position (prefix match), or -1; the position
    // is not moved.
    int findAlias(const AliasTable &table, const QString &line, const LineRange &range) const;

    uint8_t spec_delim = 0;  // when set, the next "." inside a number ends it
    uint8_t space_break = 0; // when set, a blank after an operand ends a numeric expression
    double last_imm = 0;     // the last literal number written by the numeric compiler
    // What a caller puts in last_imm before a compilation, to learn whether it wrote a literal.
    static constexpr double NO_LITERAL = 99999.0;
    QString result;          // the item text FindItemLength found last


    // ---- Numeric expressions (numexpr_compiler.cpp) ----
    // Compiles the numeric expression at the read position into the program at pc. options: 1 address
    // mode, 2 stop when a closing bracket brings the depth to 0, 4 an opening bracket was consumed by the
    // caller, 8 (internal) an argument bracket is open. Callers test g_error afterwards.
    void getnum(const QString &line, LineRange &range, uint16_t options);

    // A macro used as a function is valid only as the first operand of the value of a numeric
    // assignment. The assignment compiler sets this to the position of its 8-byte head (store code
    // I_BUFF_R or I_MBRES_R, variable reference, OP_EQU..OP_YEQU) right before it calls getnum for the
    // value; the numeric compiler takes that head back around the macro's parameter assignments and call.
    // The mark holds for that one call only.
    static constexpr PC_P NO_ASSIGN_HEAD = 0xFFFFFFFF;
    PC_P num_assign_head = NO_ASSIGN_HEAD;
    int numexpr_depth = 0; // nesting of the numeric compiler's calls on the current line


    // ---- String expressions (strexpr_compiler.cpp) ----
    // Compiles the string expression at the read position (items joined by "+") into the program at pc;
    // a "," behind the expression is consumed. Callers test g_error afterwards.
    void getstr(const QString &line, LineRange &range);

    // A string macro call is valid only as the first item of the value of a string assignment. The string
    // tail sets this to the position of the assignment's head (store code and target, then OP_EQU) right
    // before it compiles the value; the macro call moves that head behind the parameter assignments and
    // the call, whatever the head's length.
    PC_P str_assign_head = NO_ASSIGN_HEAD;
    bool compile_str_item(const QString &line, LineRange &range, PC_P head);
    void compile_numbered_string(const QString &line, LineRange &range);
    void compile_str_literal(const QString &line, LineRange &range);
    uint16_t store_str_literal(const QString &text);
    void compile_str_macro_call(const QString &line, LineRange &range, const MACROS &m, PC_P head);
    void compile_str_item_operands(const QString &line, LineRange &range, int kind);


    // ---- Assignments (assign_compiler.cpp) ----
    // The numeric tail: "=", "+=", "-=", "/=", "*=" or "%=" (OP_EQU .. OP_YEQU; anything else is OP_ERROR)
    // and a numeric expression. head is where the statement's store code was written.
    void compile_num_tail(const QString &line, LineRange &range, PC_P head);
    // The string tail: "=" only (else OP_ERROR), OP_EQU, space_break set, a string expression.
    void compile_str_tail(const QString &line, LineRange &range, PC_P head);
    // s<n>[position] = code, read position behind the number: "[", the position (options 6), "=" (else
    // OP_ERROR), OP_EQU and the code. Writes I_SBUFF_INDEX_R and n - 1 first.
    void compile_char_store(const QString &line, LineRange &range, uint16_t n);
    // NFORMAT, read position behind the keyword: "=", the width (a "." ends it), "." or "," (else
    // OP_ERROR), the precision. Writes I_NFORMAT_R first.
    void compile_nformat(const QString &line, LineRange &range);
    // "=" after blanks, written as code; false after setting OP_ERROR when it is missing.
    bool compile_equals(const QString &line, LineRange &range, uint16_t code);
    // The operator characters of the compound assignments and their codes, in step.
    static constexpr char opc_c[] = "+-/*%";
    static constexpr uint16_t opc_i[] = {OP_PEQU, OP_MEQU, OP_DEQU, OP_XEQU, OP_YEQU};


    // ---- Source preparation: include files, comments, labels, macros, aliases (source_prep.cpp) ----
    static constexpr int NUM_LABELS = 512; // label definitions, label references, macros, macro calls each

    // Pastes the include files into text and fills subfiles; false after setting g_error.
    bool expand_includes(QString &text);
    // Registers every macro name before the pass, so a macro can be called above its definition.
    void macro_prepass(const SourceLines &lines);
    // Comments, labels, INCLUDE, MACRO, ENDM, macro calls and alias definitions at the statement start.
    // True when the line was taken (the caller tests g_error).
    bool prepare_statement(const QString &line, LineRange &r);
    // The first macro whose name stands at r (moved behind it), or -1.
    int find_macro(const QString &line, LineRange &r) const;
    // Writes one assignment per parameter of macro m from the arguments at r; false after g_error.
    bool compile_macro_params(const MACROS &m, const QString &line, LineRange &r);
    // Writes the assignment of the argument at r to macro parameter a: I_BUFF_R and a numeric expression,
    // or I_SBUFF_R / I_SBUFF_RA and a string expression. False, with MACPARM_ERROR, for a parameter
    // without a kind; an argument that does not compile leaves its own g_error.
    bool compile_macro_argument(const ARGS &a, const QString &line, LineRange &r);
    // Writes I_MCALL and its target slot and records the call of macro m for the fix-up.
    bool emit_macro_call(const MACROS &m);
    // The index of the first alias of table whose name stands at r (moved behind it), or -1.
    int match_alias(const AliasTable &table, const QString &line, LineRange &r) const;
    // The variable reference of numeric alias i.
    uint32_t num_alias_ref(int i) const;
    // Adds an alias to table; maxn limits n, storage the aliases with storage of their own. False after
    // setting g_error.
    bool add_alias(AliasTable &table, const QString &name, int n, int maxn, int storage);
    // An assignment to a new name declares it; false after g_error.
    bool declare_implicit_alias(const QString &line, LineRange &r);
    // Fills the label and macro targets; sets g_error for the last one missing.
    void resolve_references();

    AliasTable num_alias_table, str_alias_table, abf_alias_table;
    std::vector<LABELS> ldest;   // label definitions
    std::vector<LABELS> lsource; // label references to fill in
    std::vector<MACROS> mdest;   // the macros
    std::vector<LABELS> msource; // macro calls to fill in
    // Reads the parameter list of a MACRO line from index from into m; false after setting g_error.
    bool parse_macro_params(const QString &line, int from, MACROS &m);
    std::vector<bool> macro_params_known; // per mdest entry: its parameter kinds are known
    bool comment_mode = false;
    bool macro_open = false;  // a MACRO line waits for its ENDM
    // The statement being compiled wanted a text in quotes that the string table had no room for. A
    // trial compilation taking the text back leaves the flag, so the statement's error names the cause.
    bool string_table_full = false;
    PC_P macro_slot = 0;      // the I_MACRO target of the open definition
    int32_t macro_line = 0;   // its line, for the report when ENDM never comes


    // ---- Statements and the command table (compiler.cpp) ----
    // What compile returns after the exception report (a construct the pass cannot read).
    static constexpr int32_t COMPILE_EXCEPTION = -1;
    // CRLF and lone CR line ends become LF, so every script reads alike.
    static void normalise_line_ends(QString &text);
    // Compiles the statements of one line from r, including what follows THEN and ELSE.
    void compile_statement(const QString &line, LineRange &r);
    // A statement of the command table at r; false when no row matches (nothing written).
    bool compile_table_statement(const QString &line, LineRange &r);
    bool compile_arg(uint16_t kind, const QString &line, LineRange &r);
    // PRINT and SAVE items: rounds of a string and a numeric try until the line ends.
    bool compile_print_items(const QString &line, LineRange &r);
    // A literal count for the counted argument kinds; -1 after setting error.
    long compile_count(const QString &line, LineRange &r, uint16_t error);
    // Whether the keyword can stand at position at, by its first character alone: false only when the
    // full comparison would refuse it (outside the line, or another first character; any_case compares
    // ASCII letters in both cases and leaves a character outside ASCII to the full comparison, where
    // case folding can make it match).
    static bool first_may_match(const QString &line, int at, const char *keyword, bool any_case)
    {
        if (at < 0 || at >= line.size())
            return false;
        const char16_t c = line.constData()[at].unicode();
        const char16_t k = static_cast<unsigned char>(keyword[0]);
        if (c == k)
            return true;
        if (!any_case)
            return false;
        return c >= 0x80 || k >= 0x80 || (c | 0x20) == (k | 0x20);
    }
    bool match_keyword(const QString &line, const char *cmpstr, LineRange &range, int offset) const;
    bool match_keyword_any_case(const QString &line, const char *cmpstr, LineRange &range, int offset) const;
    // The one set of read-position helpers every part of the compiler uses.
    static bool at_line_end(const QString &line, const LineRange &r) { return r.location >= line.size(); }
    // The character at the read position; a null character at the line end.
    static QChar char_at(const QString &line, const LineRange &r)
    {
        return at_line_end(line, r) ? QChar() : line.constData()[r.location];
    }
    static void skip_spaces(const QString &line, LineRange &r)
    {
        while (char_at(line, r) == u' ')
            ++r.location;
    }
    static bool at_comment_or_end(const QString &line, const LineRange &r);

    // What a trial compilation may change, and putting it back when the trial fails.
    struct TrialState {
        PC_P pc;
        uint16_t strcount, g_error;
        size_t mscnt;
        int16_t brackets, bfpos;
        uint8_t space_break, spec_delim;
        double last_imm;
    };
    TrialState save_trial() const;
    void restore_trial(const TrialState &t);
    // Compiles a string (numeric) expression at r; on failure puts everything back and returns false.
    bool try_getstr(const QString &line, LineRange &r);
    bool try_getnum(const QString &line, LineRange &r, uint16_t options);
    // Whether a string (numeric) expression compiles at r; nothing it wrote or moved stays.
    bool probe_getstr(const QString &line, const LineRange &r);
    bool probe_getnum(const QString &line, const LineRange &r, uint16_t options);
    // The four above: a string (else numeric) expression at r; everything is put back when it fails, or
    // whatever the outcome when keep is false.
    bool trial_compile(bool string, const QString &line, LineRange &r, uint16_t options, bool keep);
    // BUFF, SBUFF and b statements, r behind the name: "[" index "]" and a tail, or the variable's number
    // and a tail (string: SBUFF).
    void compile_variable_store(const QString &line, LineRange &r, PC_P head, bool string);
    // ZDDGRAPH and DRAW GRAPH: numbers numeric operands, then the 14 optional ones.
    void compile_graph_operands(const QString &line, LineRange &r, int numbers);
    // Orders 1 to 25 of the statement recognition; false when none matched (position unchanged).
    bool compile_recognised(const QString &line, LineRange &r, bool &again);

    // Shows the compile error alert and sets error_line.
    void report_error(int32_t code, int32_t line1);

    SourceLines lines;        // the expanded text by lines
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
    // An entry is cleared (SW_STACK{}) when its SWITCH opens; until then it is left as it is, so a
    // compiler does not write the half-page of break targets of every level it never opens.
    struct SW_STACK {
        PC_P dest_pc; // the last CASE's next-arm target
        std::array<PC_P, NUM_SWITCH_BREAKS> sbr_pc;
        int16_t ccount;
        int16_t scount;
        bool default_last; // a DEFAULT stands behind the last CASE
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
    std::array<SW_STACK, NUM_BLOCKS> swstack; // entries below swcnt are open SWITCHes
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


    TCL_EXECUTE *interpreter = nullptr; // the interpreter whose program is being written
    QString source;
};
