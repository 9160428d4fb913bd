// The compiled forms of the array statements the statement compiler hands over: element and whole-array
// statements (behind the array's name) and SET ALEN.
#include "engine/TCL_COMPILER.h"

namespace {

// The code of a form by the kind of array reference: a numbered array (k > 0) or an alias array with
// storage of its own (k < 0); the operand is the table index in both cases.
uint16_t ref_index(int16_t k)
{
    return k > 0 ? uint16_t(k - 1) : uint16_t(-k - 1);
}

} // namespace

void TCL_COMPILER::compile_array_statement(const QString &line, LineRange &r, int16_t array_ref)
{
    const bool numbered = array_ref > 0;

    // An element: "[" right behind the name, the index, then the numeric tail.
    if (r.location < line.size() && line.at(r.location) == u'[') {
        out.emit16(numbered ? I_ABUFF_R : I_ABUFFA_R);
        out.emit_operand16(ref_index(array_ref));
        ++r.location;
        getnum(line, r, 6);
        if (g_error) {
            recode_compile_error(NUM_ERROR);
            return;
        }
        compile_num_tail(line, r, NO_ASSIGN_HEAD);
        return;
    }

    // The whole array: the operator first.
    out.emit16(numbered ? I_ABUFF_AR : I_ABUFF__A_AR);
    out.emit_operand16(ref_index(array_ref));
    skip_spaces(line, r);
    uint16_t op = OP_ERROR;
    if (r.location < line.size() && line.at(r.location) == u'=') {
        op = OP_EQU;
        ++r.location;
    } else if (r.location + 1 < line.size() && line.at(r.location + 1) == u'=') {
        for (int i = 0; opc_c[i]; ++i)
            if (line.at(r.location) == QLatin1Char(opc_c[i])) {
                op = opc_i[i];
                r.location += 2;
                break;
            }
    }
    if (op == OP_ERROR) {
        compile_fail(OP_ERROR);
        return;
    }
    out.emit16(op);
    skip_spaces(line, r);

    if (mycmpstr(line, "ZDDCHAN", r)) {
        out.emit16(I_ZDDCHAN);
        if (r.location >= line.size() || line.at(r.location) != u'(') {
            compile_fail(BRACKET_ERROR);
            return;
        }
        ++r.location;
        getnum(line, r, 6);
        if (g_error) {
            recode_compile_error(NUM_ERROR);
            return;
        }
        getnum(line, r, 0);
        return;
    }
    if (mycmpstr(line, "FILE", r)) {
        out.emit16(I_BINFILE);
        getstr(line, r);
        recode_compile_error(STR_ERROR);
        return;
    }

    if (probe_getnum(line, r, 0)) {
        if (op != OP_EQU) {
            out.emit16(I_ABUFF_SARG);
            getnum(line, r, 0);
            return;
        }
        // A list: items until one fails to compile; that one is taken back and the rest of the line
        // is left unread.
        for (;;) {
            const TrialState t = save_trial();
            const LineRange before = r;
            out.emit16(I_ABUFF_NUMARG);
            if (g_error || !try_getnum(line, r, 0)) {
                restore_trial(t);
                r = before;
                return;
            }
            skip_spaces(line, r);
            if (at_comment_or_end(line, r))
                return;
        }
    }

    const int16_t k = FetchArray(line, r);
    if (k == 0) {
        compile_fail(OP_ERROR);
        return;
    }
    skip_spaces(line, r);
    if (at_comment_or_end(line, r)) {
        out.emit16(k > 0 ? I_ABUFF_COPY : I_ABUFF_A_COPY);
        out.emit_operand16(ref_index(k));
        return;
    }
    out.emit16(k > 0 ? I_ABUFF_MATH1 : I_ABUFF_A_MATH1);
    out.emit_operand16(ref_index(k));
    static constexpr struct {
        char c;
        uint16_t code;
    } combine[] = {{'+', OP_PLUS}, {'-', OP_MINUS}, {'*', OP_MULT}, {'/', OP_DIV}};
    uint16_t comb = OP_ERROR;
    for (const auto &c : combine)
        if (line.at(r.location) == QLatin1Char(c.c))
            comb = c.code;
    if (comb == OP_ERROR) {
        compile_fail(OP_ERROR);
        return;
    }
    out.emit16(comb);
    ++r.location;

    // Directly behind the operator (no blank stepped over) a second array, else a value.
    const TrialState t = save_trial();
    const LineRange before = r;
    const int16_t k2 = FetchArray(line, r);
    if (k2 != 0 && !g_error) {
        out.emit16(k2 > 0 ? I_ABUFF_MATH2 : I_ABUFF_A_MATH2);
        out.emit_operand16(ref_index(k2));
        return;
    }
    restore_trial(t);
    r = before;
    if (!try_getnum(line, r, 0))
        compile_fail(OP_ERROR);
}

void TCL_COMPILER::compile_set_alen(const QString &line, LineRange &r)
{
    skip_spaces(line, r);
    int16_t k = 0;
    int i;
    if (mycmpstr(line, "ABUFF", r)) {
        k = int16_t(get_buf_index(line, r, NUM_ABUFFERS));
    } else if ((i = match_alias(abf_alias_table, line, r)) >= 0) {
        const uint16_t n = abf_alias_table[size_t(i)].number;
        k = n ? int16_t(n) : int16_t(-(i + 1));
    } else if (mycmpstr(line, "a", r)) {
        // Tried before a new name is declared: a new name beginning with "a" is a range error.
        k = int16_t(get_buf_index(line, r, NUM_ABUFFERS));
    } else {
        const QString name = FindItemLength(line, r);
        if (name.isEmpty()) {
            compile_fail(SYN_ERROR);
            return;
        }
        if (!add_alias(abf_alias_table, name, 0, NUM_ABUFFERS, NUM_ABUFFERS))
            return;
        r.location += int(name.size());
        k = int16_t(-int(abf_alias_table.size()));
    }
    if (g_error)
        return;
    if (k == 0) {
        compile_fail(RANGE_ERROR);
        return;
    }
    out.emit16(k > 0 ? I_ABUFFD : I_AABUFFD);
    out.emit_operand16(ref_index(k));
    skip_spaces(line, r);
    if (r.location < line.size() && line.at(r.location) == u',')
        ++r.location;

    // Size; the flags, whose literal value decides what follows; always six expressions in all.
    getnum(line, r, 0);
    uint16_t flags = 0;
    if (!g_error)
        getoptnum(line, r, flags);
    if (g_error)
        return;
    uint16_t ignored = 0;
    if (flags & (1 | 8)) {
        getnum(line, r, 0);
        for (int n = 0; n < 3 && !g_error; ++n) {
            if (flags & 8)
                getnum(line, r, 0);
            else
                getoptnum(line, r, ignored);
        }
    } else {
        for (int n = 0; n < 4 && !g_error; ++n)
            getoptnum(line, r, ignored);
    }
}
