// The driver of a compilation: set-up, the pass over the source lines, the order in which a statement is
// recognised, the command-table statements with their argument kinds, the end of the pass and the
// compile error report.
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/command_table.h"
#include "engine/keyword_match.h"
#include "platform/Platform.h"

#include <QByteArray>

#include <cmath>
#include <cstdlib>

namespace {

// Turns a script text into the program held in out: compile() resets the state, expands includes,
// runs the macro pass and feeds the lines to compile_statement, which tries compile_recognised and
// otherwise declares a new name and tries again. The reading position travels as a LineRange and
// failure as g_error, which has to be tested before more is compiled. Where a form can only be
// told by compiling it, save_trial and restore_trial bracket the attempt and take back what it
// wrote. References are resolved after the last line, and then the end marker is written.
bool is_digit(const QString &line, int at)
{
    return at < line.size() && line.at(at) >= u'0' && line.at(at) <= u'9';
}

// An alias may be written with a number behind a colon (name:12); the number is passed over.
void skip_alias_number(const QString &line, LineRange &r)
{
    // The colon is passed over only with a digit directly behind it: "name:12" moves behind the 2,
    // while "name: 12" leaves the colon for the next reader.
    if (r.location < line.size() && line.at(r.location) == u':' && is_digit(line, r.location + 1)) {
        ++r.location;
        while (is_digit(line, r.location))
            ++r.location;
    }
}

} // namespace

// ---- Small reading helpers ----

bool TCL_COMPILER::at_comment_or_end(const QString &line, const LineRange &r)
{
    return at_line_end(line, r) || QStringView(line).mid(r.location).startsWith(u"//");
}

// ---- Trial compilations ----

TCL_COMPILER::TrialState TCL_COMPILER::save_trial() const
{
    // Lengths and counters stand in for copies of the program, the string table and msource, since
    // going back means cutting these off at their old ends. The values are given by position, so
    // their order must match TrialState.
    return TrialState{out.pc(), strcount, g_error, msource.size(), brackets, bfpos, space_break, spec_delim, last_imm};
}

void TCL_COMPILER::restore_trial(const TrialState &t)
{
    // Takes the old and the present count together, so it has to run before strcount is put back
    // two lines below.
    out.release_strings(t.strcount, strcount);
    out.rewind(t.pc);
    strcount = t.strcount;
    g_error = t.g_error;
    // Cuts off the entries added since the snapshot; the test keeps resize from ever lengthening
    // the list.
    if (msource.size() > t.mscnt)
        msource.resize(t.mscnt);
    brackets = t.brackets;
    bfpos = t.bfpos;
    space_break = t.space_break;
    spec_delim = t.spec_delim;
    last_imm = t.last_imm;
}

// Compiles one expression and takes it back when it failed or when the caller only wanted to know.
// After a kept success r stands behind the expression; in the other cases both r and the compiler
// state are as before, and the result is the sole sign of what happened.
bool TCL_COMPILER::trial_compile(bool string, const QString &line, LineRange &r, uint16_t options, bool keep)
{
    const TrialState t = save_trial();
    const LineRange at = r;
    if (string)
        getstr(line, r);
    else
        getnum(line, r, options);
    // Read before restore_trial, which overwrites g_error with the value from the snapshot.
    const bool ok = !g_error;
    if (!ok || !keep) {
        restore_trial(t);
        r = at;
    }
    return ok;
}

bool TCL_COMPILER::try_getstr(const QString &line, LineRange &r)
{
    return trial_compile(true, line, r, 0, true);
}

bool TCL_COMPILER::try_getnum(const QString &line, LineRange &r, uint16_t options)
{
    return trial_compile(false, line, r, options, true);
}

// Asks without effect: the position is a copy and keep is false, so even a successful reading is
// taken back.
bool TCL_COMPILER::probe_getstr(const QString &line, const LineRange &r)
{
    LineRange probe = r;
    return trial_compile(true, line, probe, 0, false);
}

bool TCL_COMPILER::probe_getnum(const QString &line, const LineRange &r, uint16_t options)
{
    LineRange probe = r;
    return trial_compile(false, line, probe, options, false);
}

// ---- Arguments of the command table ----

long TCL_COMPILER::compile_count(const QString &line, LineRange &r, uint16_t error)
{
    // The marker shows whether getnum met a literal: if it still stands afterwards, the count was
    // not one, and the caller's error code is reported.
    last_imm = NO_LITERAL;
    getnum(line, r, 0);
    if (g_error)
        return -1;
    if (last_imm == NO_LITERAL) {
        compile_fail(error);
        return -1;
    }
    // Sign and fraction are dropped: -3.7 counts as 3 and 0.5 as 0. On a line of 20 characters a
    // count of 1000000 is cut to 21.
    const double n = std::trunc(std::fabs(last_imm));
    // A count cannot exceed what one line can hold; beyond that the first missing item fails anyway.
    return n < 1 ? 0 : long(std::fmin(n, double(line.size() + 1)));
}

bool TCL_COMPILER::compile_arg(uint16_t kind, const QString &line, LineRange &r)
{
    switch (kind) {
    case NUM_ARG:
        getnum(line, r, 0);
        break;
    case STR_ARG:
    case SADR_ARG:
        getstr(line, r);
        break;
    case OPT_NUM:
        skip_spaces(line, r);
        // An absent number still writes an immediate 0.0, so the program holds a value for this
        // argument either way.
        if (at_comment_or_end(line, r)) {
            out.emit16(I_IMMD);
            out.emitf64(0.0);
        } else {
            getnum(line, r, 0);
        }
        break;
    case OPT_STR:
        skip_spaces(line, r);
        if (at_comment_or_end(line, r)) {
            out.emit16(I_IMMS);
            // Operand 0 is the empty string; compile() starts strcount at 1, which keeps that
            // entry apart from the texts stored later.
            out.emit_operand16(0);
        } else {
            getstr(line, r);
        }
        break;
    case NADR_ARG:
        break;
    case EQU_NUM:
        compile_num_tail(line, r, NO_ASSIGN_HEAD);
        break;
    case EQU_STR:
        compile_str_tail(line, r, NO_ASSIGN_HEAD);
        break;
    case N_ARGS1:
    case N_ARGS2: {
        const long n = compile_count(line, r, kind == N_ARGS1 ? ARGLIST_ERROR : PARAM_ERROR);
        // A count of 3 reads three expressions for N_ARGS1 and six for N_ARGS2. After a failed
        // count n is -1 and the loop does not run.
        const long exprs = kind == N_ARGS1 ? n : 2 * n;
        for (long i = 0; i < exprs && !g_error; ++i) {
            getnum(line, r, 0);
            skip_spaces(line, r);
        }
        break;
    }
    case EQU_IBNUM:
    case EQU_IBSTR:
        skip_spaces(line, r);
        if (at_line_end(line, r) || line.at(r.location) != u'[') {
            compile_fail(BRACKET_ERROR);
            break;
        }
        ++r.location;
        // The index is compiled before the tail, so the program holds it ahead of the operator
        // word and the value.
        getnum(line, r, 6);
        if (g_error)
            break;
        if (kind == EQU_IBNUM)
            compile_num_tail(line, r, NO_ASSIGN_HEAD);
        else
            compile_str_tail(line, r, NO_ASSIGN_HEAD);
        break;
    case N_SARGS1: {
        const long n = compile_count(line, r, ARGLIST_ERROR);
        for (long i = 0; i < n && !g_error; ++i) {
            skip_spaces(line, r);
            // One item is a string, a number, or a string followed by a number, so the number is
            // tried even after a string was read. A trial that fails puts its position and output
            // back, and the item is an error only when both fail.
            const bool s = try_getstr(line, r);
            skip_spaces(line, r);
            const bool v = try_getnum(line, r, 0);
            if (!s && !v)
                compile_fail(ARGLIST_ERROR);
            skip_spaces(line, r);
        }
        break;
    }
    case N_SARGS2s: {
        const long n = compile_count(line, r, ARGLIST_ERROR);
        for (long i = 0; i < n && !g_error; ++i) {
            skip_spaces(line, r);
            getnum(line, r, 0);
            if (g_error)
                break;
            skip_spaces(line, r);
            // The number is tried only when no string could be read, so an item is a number and
            // exactly one further value.
            if (!try_getstr(line, r) && !try_getnum(line, r, 0))
                compile_fail(ARGLIST_ERROR);
            skip_spaces(line, r);
        }
        break;
    }
    case N_33s:
        // A successful pass writes 33 strings whatever the line holds: two texts are followed by
        // 31 empty ones. Only the line end counts as absent here; a "//" is not looked for, unlike
        // in OPT_STR.
        for (int i = 0; i < 33 && !g_error; ++i) {
            skip_spaces(line, r);
            if (at_line_end(line, r)) {
                out.emit16(I_IMMS);
                out.emit_operand16(0);
            } else {
                getstr(line, r);
            }
        }
        break;
    default:
        break;
    }
    return !g_error;
}

// False means that no keyword matched. A statement whose arguments failed still gives true, with
// the reason in g_error, so that the caller does not try other forms. False after a first keyword
// leaves its code written and r moved, which the caller has to take back.
bool TCL_COMPILER::compile_table_statement(const QString &line, LineRange &r)
{
    const KeywordIndex &keywords = tcl_cmd_keywords();
    int row = 0;
    for (;;) {
        row = keywords.match(line, r.location, row);
        if (row < 0)
            return false;
        const TCL_CMD *cmd = &tcl_cmds[row];
        // This acts while the script is compiled, not when the statement runs.
        if (cmd->opcode == I_OPTIONS_R)
            sysvars[SV_ZDD_CURS] = 0.0;
        if (!out.emit16(cmd->opcode))
            return true;
        if (cmd->arglist[0] == COMP_CMD) {
            skip_spaces(line, r);
            // The second keyword is looked for from the next row on; starting at the first row
            // again could find an unrelated statement.
            ++row;
            continue;
        }
        // The bound on k covers a row that uses all 24 places and so has no NO_ARG at its end.
        for (int k = 0; k < TCL_CMD_MAXARGS && cmd->arglist[k] != NO_ARG; ++k) {
            if (!compile_arg(cmd->arglist[k], line, r))
                return true;
            skip_spaces(line, r);
        }
        return true;
    }
}

// ---- PRINT and SAVE items ----

bool TCL_COMPILER::compile_print_items(const QString &line, LineRange &r)
{
    skip_spaces(line, r);
    // An empty list is valid, so a bare PRINT becomes I_PRINT directly followed by I_PRINT_E. A
    // round that reads neither a string nor a number would leave the position where it was, so it
    // has to end the loop with an error. The closing code is left to the caller, who writes it
    // only after true.
    while (!at_line_end(line, r)) {
        const bool s = try_getstr(line, r);
        const bool v = try_getnum(line, r, 0);
        if (!s && !v) {
            compile_fail(SYN_ERROR);
            return false;
        }
    }
    return true;
}

// ---- Statement recognition ----

void TCL_COMPILER::compile_graph_operands(const QString &line, LineRange &r, int numbers)
{
    // A graph statement has a fixed run of required numbers, 18 for ZDDGRAPH and 15 for DRAW
    // GRAPH, and behind them 14 optional ones that share one flags word.
    constexpr int GRAPH_OPTIONS = 14;
    for (int k = 0; k < numbers && !g_error; ++k)
        getnum(line, r, 0);
    uint16_t flags = 0;
    for (int k = 0; k < GRAPH_OPTIONS && !g_error; ++k)
        getoptnum(line, r, flags);
}

void TCL_COMPILER::compile_variable_store(const QString &line, LineRange &r, PC_P head, bool string)
{
    // A bracketed index is an expression, so the store code goes out without an operand and the
    // compiled index follows it. The head is not handed on in this form; only a variable named by
    // its number passes it to the tail.
    if (char_at(line, r) == u'[') {
        out.emit16(string ? I_SBUFF_BUFF_R : I_BUFF_BUFF_R);
        ++r.location;
        getnum(line, r, 6);
        if (g_error)
            return;
        if (string)
            compile_str_tail(line, r, NO_ASSIGN_HEAD);
        else
            compile_num_tail(line, r, NO_ASSIGN_HEAD);
        return;
    }
    const uint16_t n = get_buf_index(line, r, string ? NUM_SBUFFERS : NUM_BUFFERS);
    // n may be used only after this test. With BUFF12 it is 12 and the reference written is 11.
    if (g_error)
        return;
    if (string) {
        out.emit16(I_SBUFF_R);
        out.emit_operand16(uint16_t(n - 1));
        compile_str_tail(line, r, head);
    } else {
        out.emit16(I_BUFF_R);
        out.emitvar(make_varref(VT_BUFFERS, n - 1u));
        compile_num_tail(line, r, head);
    }
}

// Tries the statement forms in a fixed order in which the first match wins, so moving a test can
// change what a script means. True says that the form was recognised, even if compiling it failed;
// g_error tells the two apart. False leaves r at the statement's start, and compile_statement then
// takes the text for an assignment to a new name.
bool TCL_COMPILER::compile_recognised(const QString &line, LineRange &r, bool &again)
{
    again = false;
    // Both are taken before anything is read or written: at is where a test returns to when the
    // keyword fits but the rest does not, and head is the program position of the statement's
    // first word.
    const int at = r.location;
    const PC_P head = out.pc();
    int i;

    // 1: a numeric alias, with its number allowed behind a colon.
    if ((i = match_alias(num_alias_table, line, r)) >= 0) {
        out.emit16(I_BUFF_R);
        out.emitvar(num_alias_ref(i));
        skip_alias_number(line, r);
        compile_num_tail(line, r, head);
        return true;
    }
    // 2 to 4: the viewer settings and the macro result.
    static const struct {
        const char *name;
        uint16_t code;
        SystemVar var;
    } system_targets[] = {
        {"ZDD_CURS", I_ZDD_CURS_R, SV_ZDD_CURS},
        {"ZDD_GFRQ", I_ZDD_GFRQ_R, SV_ZDD_GFRQ},
        {"MBRES", I_MBRES_R, SV_MBRES},
    };
    // As these names are tested after the numeric aliases, an alias spelled the same way would
    // win.
    for (const auto &t : system_targets) {
        if (mycmpstr(line, t.name, r)) {
            out.emit16(t.code);
            out.emitvar(make_varref(VT_SYSTEM, t.var));
            compile_num_tail(line, r, head);
            return true;
        }
    }
    // 5: BUFF[i] or BUFFn.
    if (mycmpstr(line, "BUFF", r)) {
        compile_variable_store(line, r, head, false);
        return true;
    }
    // 6, 7: arrays by alias or number.
    if ((i = match_alias(abf_alias_table, line, r)) >= 0) {
        const uint16_t n = abf_alias_table[size_t(i)].number;
        // Number 0 marks an alias without a numbered array. It travels as a negative value shifted
        // by one, because entry 0 could not be told apart by its sign: entry 0 becomes -1 and
        // entry 4 becomes -5.
        compile_array_statement(line, r, n ? int16_t(n) : int16_t(-(i + 1)));
        return true;
    }
    if (mycmpstr(line, "ABUFF", r)) {
        const uint16_t n = get_buf_index(line, r, NUM_ABUFFERS);
        if (!g_error)
            compile_array_statement(line, r, int16_t(n));
        return true;
    }
    // 8, 9: string variables by alias or number.
    if ((i = match_alias(str_alias_table, line, r)) >= 0) {
        const uint16_t n = str_alias_table[size_t(i)].number;
        // An alias with a number is only another name for that variable, so number 7 writes
        // operand 6. One without a number uses its own table position under a separate code.
        out.emit16(n ? I_SBUFF_R : I_SBUFF_RA);
        out.emit_operand16(n ? uint16_t(n - 1) : uint16_t(i));
        skip_alias_number(line, r);
        compile_str_tail(line, r, head);
        return true;
    }
    if (mycmpstr(line, "SBUFF", r)) {
        compile_variable_store(line, r, head, true);
        return true;
    }
    // 10: control statements.
    if (compile_control(line, r, again))
        return true;
    // 11: POOL with its pool digit right behind the keyword.
    if (mycmpstr(line, "POOL", r)) {
        out.emit16(I_POOL);
        // POOL without a digit means the same as POOL1, both writing 0; POOL3 writes 2. Any other
        // character stays in place for the expression behind it.
        uint16_t pool = 0;
        if (r.location < line.size() && line.at(r.location) >= u'1' && line.at(r.location) <= u'4') {
            pool = uint16_t(line.at(r.location).unicode() - '1');
            ++r.location;
        }
        out.emit_operand16(pool);
        space_break = 1;
        getnum(line, r, 0);
        if (!g_error)
            getnum(line, r, 0);
        uint16_t flags = 0;
        if (!g_error)
            getoptnum(line, r, flags);
        return true;
    }
    // 12: SAVE DEF, SAVE PICT or a list of items.
    if (mycmpstr(line, "SAVE", r)) {
        out.emit16(I_SAVE);
        skip_spaces(line, r);
        if (mycmpstr(line, "DEF", r)) {
            // The second code behind I_SAVE tells the special forms from an item list, which has
            // no such code and is closed by I_SAVE_E instead.
            out.emit16(I_SDEF);
            getstr(line, r);
        } else if (mycmpstr(line, "PICT", r)) {
            out.emit16(I_IMAGE);
            getstr(line, r);
            if (!g_error)
                getnum(line, r, 0);
        } else if (compile_print_items(line, r)) {
            out.emit16(I_SAVE_E);
        }
        return true;
    }
    // 13: PRINT, in any case.
    if (lcmycmpstr(line, "PRINT", r)) {
        out.emit16(I_PRINT);
        if (compile_print_items(line, r))
            out.emit16(I_PRINT_E);
        return true;
    }
    // 14: TIMEOUT takes every assignment operator.
    if (mycmpstr(line, "TIMEOUT", r)) {
        out.emit16(I_TIMEOUT_R);
        compile_num_tail(line, r, NO_ASSIGN_HEAD);
        return true;
    }
    // 15: the TIME family takes "=" only.
    static const struct {
        const char *name;
        uint16_t code;
    } time_family[] = {
        {"TIME", I_TIME_R},   {"MTIME2", I_MTIME2_R}, {"MTIME", I_MTIME_R}, {"MLVL1", I_MLVL1_R},
        {"MLVL2", I_MLVL2_R}, {"MRATE2", I_MRATE2_R}, {"MRATE", I_MRATE_R},
    };
    // The first fitting name wins, so the longer names stand before their beginnings: with MTIME
    // ahead of MTIME2, "MTIME2 = 5" would stop at the 2 where "=" is expected. TIMEOUT is tested
    // above TIME for the same reason.
    for (const auto &t : time_family) {
        if (!mycmpstr(line, t.name, r))
            continue;
        out.emit16(t.code);
        if (compile_equals(line, r, OP_EQU))
            getnum(line, r, 0);
        return true;
    }
    // 16: NFORMAT = width . precision (or with a comma).
    if (mycmpstr(line, "NFORMAT", r)) {
        compile_nformat(line, r);
        return true;
    }
    // 17: SET ALEN; SET with anything else is a command-table statement.
    if (mycmpstr(line, "SET", r)) {
        skip_spaces(line, r);
        if (mycmpstr(line, "ALEN", r)) {
            compile_set_alen(line, r);
            return true;
        }
        r.location = at;
    }
    // 18: spreadsheet cell statements.
    static const struct {
        const char *name;
        uint16_t code;
        bool numeric;
    } cells[] = {
        {"XLSXN", I_XLSXN, false}, {"XLSXS", I_XLSXS, false}, {"XLSS", I_XLSS, false},
        {"XLSXA", I_XLSXA, false}, {"XLSA", I_XLSA, false},   {"XLSXD", I_XLSXD, true},
        {"XLSD", I_XLSD, true},
    };
    for (const auto &c : cells) {
        if (!mycmpstr(line, c.name, r))
            continue;
        // XLSS also fits the beginning of XLSSN, so the next character decides. Nothing has been
        // written yet, and resetting the position is enough.
        if (c.code == I_XLSS && r.location < line.size() && line.at(r.location) == u'N') {
            r.location = at; // XLSSN is the sheet-name statement of the command table
            break;
        }
        out.emit16(c.code);
        getnum(line, r, 0);
        if (!g_error)
            getnum(line, r, 0);
        // The word written between the cell's two numbers and its value is the character "="
        // itself, where the other assignments pass OP_EQU.
        if (g_error || !compile_equals(line, r, '='))
            return true;
        skip_spaces(line, r);
        if (c.numeric)
            getnum(line, r, 0);
        else
            getstr(line, r);
        return true;
    }
    // 19: CLR and SORT of an array.
    for (const bool sort : {false, true}) {
        if (!mycmpstr(line, sort ? "SORT" : "CLR", r))
            continue;
        skip_spaces(line, r);
        const int16_t k = FetchArray(line, r);
        if (g_error)
            return true;
        // 0 without an error means that no array follows. The position goes back to the keyword so
        // that the command table can read the statement from its start.
        if (k == 0) {
            r.location = at;
            break;
        }
        if (k > 0) {
            out.emit16(sort ? I_SORT_ABF : I_CLR_ABF);
            out.emit_operand16(uint16_t(k - 1));
        } else {
            out.emit16(sort ? I_SORT__A_ABF : I_CLR__A_ABF);
            // ~k equals -k - 1 and undoes the shift used for unnumbered aliases: -1 gives entry 0
            // and -5 gives entry 4.
            out.emit_operand16(uint16_t(~k));
        }
        return true;
    }
    // 20: ZDDGRAPH.
    if (mycmpstr(line, "ZDDGRAPH", r)) {
        space_break = 1;
        out.emit16(I_ZDDGRAPH);
        getstr(line, r);
        compile_graph_operands(line, r, 18);
        return true;
    }
    // 21: DRAW GRAPH; DRAW with anything else is a command-table statement.
    if (mycmpstr(line, "DRAW", r)) {
        skip_spaces(line, r);
        if (mycmpstr(line, "GRAPH", r)) {
            out.emit16(I_DRAW);
            out.emit16(I_GRAPH);
            compile_graph_operands(line, r, 15);
            return true;
        }
        r.location = at;
    }
    // 22: the command table.
    {
        const TrialState t = save_trial();
        if (compile_table_statement(line, r))
            return true;
        // A first keyword without its second: what it wrote is taken back, and the search goes on.
        restore_trial(t);
        r.location = at;
    }
    // 23: a and a digit 1 to 9.
    if (r.location + 1 < line.size() && line.at(r.location) == u'a' && line.at(r.location + 1) >= u'1' &&
        line.at(r.location + 1) <= u'9') {
        // Only the letter is passed over, as get_buf_index reads the digit. Names such as "alpha"
        // or "a0" do not get here and can still become new aliases.
        ++r.location;
        const uint16_t n = get_buf_index(line, r, NUM_ABUFFERS);
        if (!g_error)
            compile_array_statement(line, r, int16_t(n));
        return true;
    }
    // 24: b[i] or b with a number.
    if (mycmpstr(line, "b", r)) {
        // The letter alone is not enough: "beta = 1" goes back to its start and can be declared as
        // a name. Standing behind the command table, this test also leaves keywords beginning with
        // b to the table.
        if (char_at(line, r) == u'[' || is_digit(line, r.location)) {
            compile_variable_store(line, r, head, false);
            return true;
        }
        r.location = at;
    }
    // 25: s with a number, or one character of it.
    if (mycmpstr(line, "s", r)) {
        if (is_digit(line, r.location)) {
            const uint16_t n = get_buf_index(line, r, NUM_SBUFFERS);
            if (g_error)
                return true;
            // s5[...] stores a single character, s5 without a bracket the whole text.
            if (r.location < line.size() && line.at(r.location) == u'[') {
                compile_char_store(line, r, n);
                return true;
            }
            out.emit16(I_SBUFF_R);
            out.emit_operand16(uint16_t(n - 1));
            compile_str_tail(line, r, head);
            return true;
        }
        r.location = at;
    }
    return false;
}

// Compiles the statement at r and whatever a control statement leaves to be compiled behind it. A
// round ends the work, goes on with the rest of the line, or declares a new name and repeats the
// same text once.
void TCL_COMPILER::compile_statement(const QString &line, LineRange &r)
{
    bool bookkeeping = true;
    redo_after_alias = false;
    for (;;) {
        if (at_line_end(line, r))
            return;
        brackets = 0;
        // Compiling a freshly declared alias's assignment again is the same statement, not a further line.
        if (bookkeeping && !one_line_if_step())
            return;
        bookkeeping = true;
        while (r.location < line.size() && (line.at(r.location) == u' ' || line.at(r.location) == u'\t'))
            ++r.location;
        if (at_line_end(line, r))
            return;
        if (prepare_statement(line, r))
            return;
        // Taken behind the leading blanks and after prepare_statement, so the round after a
        // declaration starts exactly at the name.
        const int name_at = r.location;
        bool again = false;
        if (compile_recognised(line, r, again)) {
            if (g_error || !again)
                return;
            // The rest of the line counts as a statement of its own and may declare a new name
            // again.
            redo_after_alias = false;
            continue;
        }
        // 26: an assignment to a new name declares it; then the statement is compiled again.
        if (redo_after_alias) {
            // The declared name does not stand at the statement start (a tab inside it): no progress.
            compile_fail(SYN_ERROR);
            return;
        }
        if (!declare_implicit_alias(line, r))
            return;
        // With "x = 5" and x unknown, the first round recognises nothing and declares x; the
        // second finds it among the aliases and writes the store. Should the second round fail to
        // recognise it too, this flag turns the repeat into SYN_ERROR instead of an endless loop.
        redo_after_alias = true;
        bookkeeping = false;
        r.location = name_at;
    }
}

// ---- Error report ----

void TCL_COMPILER::report_error(int32_t code, int32_t line1)
{
    QString text = QString::fromLatin1(cmperror_text(uint16_t(code)));
    if (code == SUBFILE_ERROR || code == LABEL_NOTFOUND || code == MACRO_NOTFOUND)
        text.replace(QStringLiteral("%@"), err_name);
    QString shown;
    const IncludeFiles &inc = out.includes();
    // For these two errors line1 is shown and stored as it comes, without a search through the
    // include files.
    const bool by_name = code == LABEL_NOTFOUND || code == MACRO_NOTFOUND;
    const SUBFILE *in = by_name ? nullptr : inc.file_of(line1);
    if (in)
        shown = QStringLiteral("%1 in Subfile: %2 at Line %3").arg(text, in->sfile, QString::number(line1 - in->startline + 1));
    else if (by_name)
        shown = QStringLiteral("%1 in Line %2").arg(text, QString::number(line1));
    else
        shown = QStringLiteral("%1 in Line %2").arg(text, QString::number(inc.main_line(line1)));
    // Holds a line of the main text even when the message names a line inside a subfile.
    error_line = by_name ? line1 : inc.main_line(line1);
    platform::current().alert(QStringLiteral("TCL Compiler"), shown, {QStringLiteral("OK")});
}

// ---- The compilation ----

int32_t TCL_COMPILER::compile(const QString &text, TCL_EXECUTE *exe)
{
    source = text;
    normalise_line_ends(source);
    attach(exe);
    // Read before it is cleared: while the flag was still set, the clearing of all three variable
    // tables below is skipped.
    const bool untouched = variables_untouched;
    variables_untouched = false;
    if (!untouched)
        for (double &b : alias_buffers)
            b = 0.0;
    // Bit 0 of chain_flag carries the numbered variables over from the script before. The alias
    // variables are zeroed above regardless of it.
    if (!(chain_flag & 1) && !untouched) {
        for (double &b : buffers)
            b = 0.0;
        // A text that is null already is not written again (a first compile touches none of them).
        for (QString &s : sbuffers)
            if (!s.isNull())
                s = QString();
    }
    strcount = 1;
    fncnt = itcnt = swcnt = bscount = 0;
    if_flag = 0;
    if_sflag = 0;
    if_id = and_or_string = false;
    num_alias_table.clear();
    str_alias_table.clear();
    abf_alias_table.clear();
    ldest.clear();
    lsource.clear();
    msource.clear();
    mdest.clear();
    macro_params_known.clear();
    g_error = NO_CMP_ERROR;
    err_name.clear();
    err_line = -1;
    comment_mode = macro_open = string_table_full = false;
    space_break = spec_delim = 0;
    num_assign_head = NO_ASSIGN_HEAD;
    cur_line = 0;
    lines.clear();

    int32_t res = NO_CMP_ERROR;
    int32_t report_line = 0;
    try {
        QString expanded = source;
        // A failure here has its line in err_line, as lines is still empty and cur_line cannot
        // point at it.
        if (!expand_includes(expanded)) {
            res = g_error;
            report_line = err_line;
        } else {
            lines.assign(expanded);
            out.reserve_lines(size_t(lines.size()));
            macro_prepass(lines); // a failure leaves cur_line at the MACRO line it reports
            brackets = 0;
            if (!g_error)
                cur_line = 0;
            for (; cur_line < lines.size() && !g_error; ++cur_line) {
                if (brackets) {
                    compile_fail(BRACKET_ERROR);
                    break;
                }
                // Stands before the test for an empty line, so blank lines are marked too and the
                // marks stay in step with the line numbers.
                out.mark_line();
                const QString line = lines.at(cur_line);
                if (line.isEmpty())
                    continue;
                LineRange r{0, int(line.size())};
                space_break = 0;
                string_table_full = false;
                compile_statement(line, r);
                if (g_error) {
                    // Whatever the statement's other readings failed with, a text it could not store is
                    // what stops it.
                    if (string_table_full)
                        g_error = STRTAB_ERROR;
                    break;
                }
            }
            res = g_error;
            // cur_line counts from 0, the report from 1. After a failure cur_line still names the
            // line that caused it, whether the loop or the macro pass stopped there.
            report_line = cur_line + 1;
            if (!res) {
                // A one-line IF whose conditional line is the script's last one closes at the end.
                if (if_flag && itcnt)
                    close_if();
                // Read again because close_if can fail as well. Errors found only at the end are
                // placed one line behind the last one.
                res = g_error;
                report_line = int32_t(lines.size()) + 1;
                if (!res && macro_open) {
                    res = SYN_ERROR; // a MACRO without its ENDM
                    report_line = macro_line + 1;
                } else if (!res && (fncnt || swcnt)) {
                    res = FN_ERROR;
                }
            }
        }
        // The names serve only while lines are compiled, so they are dropped after success and
        // failure alike.
        num_alias_table.clear();
        str_alias_table.clear();
        abf_alias_table.clear();
        if (!res) {
            // Has to wait until all lines are compiled, since a label or macro may stand further
            // down than its use.
            resolve_references();
            res = g_error;
            if (res) {
                report_line = err_line;
            } else if (itcnt) {
                res = IFENDIF_MISMATCH;
                report_line = int32_t(lines.size()) + 1;
            }
        }
        // Taken before the end marker is written, so the length does not include it.
        prglen = out.pc();
        // The end marker behind the last statement: a script without END ends at the end of its code.
        if (!res && !out.emit16(END_MARKER)) {
            res = g_error;
            report_line = int32_t(lines.size());
        }
        if (res)
            report_error(res, report_line);
        // Some errors above are set in res alone, such as IFENDIF_MISMATCH or the MACRO without
        // its ENDM; copying res back makes g_error agree with the result.
        g_error = uint16_t(res);
        return res;
    } catch (const std::exception &e) {
        num_alias_table.clear();
        str_alias_table.clear();
        abf_alias_table.clear();
        prglen = out.pc();
        // The exception may come before any line was split off or after the last one, so cur_line
        // is checked before it is used as an index.
        const QString current = cur_line < lines.size() ? lines.at(cur_line) : QString();
        platform::current().alert(QStringLiteral("Compile Exeption!"),
                                  QStringLiteral("Error in Line => %1 : %2").arg(current, QString::fromUtf8(e.what())),
                                  {QStringLiteral("OK")});
        return COMPILE_EXCEPTION;
    }
}
