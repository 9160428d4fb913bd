// The tails of assignment statements. The statement compiler recognises the target and writes the store
// code and target; these write the operator word and the value.
#include "engine/TCL_COMPILER.h"

// Compiles what stands to the right of an assignment target: a tail checks the operator, writes
// its word and lets getnum or getstr compile the value, so the program holds store code, operator
// and value in that order. The head a caller hands in is lent to the value reader through a member
// and withdrawn afterwards. Failures are recorded in g_error, which has to be tested before more
// is compiled.
void TCL_COMPILER::compile_num_tail(const QString &line, LineRange &range, PC_P head)
{
    skip_spaces(line, range);
    const QChar c = char_at(line, range);
    uint16_t op = 0;
    if (c == u'=') {
        op = OP_EQU;
        ++range.location;
    } else {
        // The operator character counts only with "=" directly behind it; a space between the two
        // leaves op at 0 and ends in OP_ERROR.
        for (int i = 0; opc_c[i]; ++i)
            if (c == QLatin1Char(opc_c[i]) && range.location + 1 < line.size() && line.at(range.location + 1) == u'=') {
                op = opc_i[i];
                range.location += 2;
                break;
            }
    }
    if (!op) {
        compile_fail(OP_ERROR);
        return;
    }
    out.emit16(op);
    skip_spaces(line, range);
    num_assign_head = head;
    getnum(line, range, 0);
    num_assign_head = NO_ASSIGN_HEAD;
}

bool TCL_COMPILER::compile_equals(const QString &line, LineRange &range, uint16_t code)
{
    skip_spaces(line, range);
    if (char_at(line, range) != u'=') {
        compile_fail(OP_ERROR);
        return false;
    }
    ++range.location;
    out.emit16(code);
    return true;
}

void TCL_COMPILER::compile_str_tail(const QString &line, LineRange &range, PC_P head)
{
    if (!compile_equals(line, range, OP_EQU))
        return;
    space_break = 1;
    str_assign_head = head;
    getstr(line, range);
    str_assign_head = NO_ASSIGN_HEAD;
}

void TCL_COMPILER::compile_char_store(const QString &line, LineRange &range, uint16_t n)
{
    out.emit16(I_SBUFF_INDEX_R);
    // Script numbers start at 1, operands at 0: s5[...] writes 4.
    out.emit_operand16(uint16_t(n - 1));
    if (char_at(line, range) != u'[') {
        compile_fail(BRACKET_ERROR);
        return;
    }
    ++range.location;
    getnum(line, range, 6);
    if (g_error || !compile_equals(line, range, OP_EQU))
        return;
    getnum(line, range, 0);
}

void TCL_COMPILER::compile_nformat(const QString &line, LineRange &range)
{
    out.emit16(I_NFORMAT_R);
    if (!compile_equals(line, range, OP_EQU))
        return;
    // Holds only while the width is read; the reset stands before the error test, so a failed
    // width clears it too.
    spec_delim = '.';
    getnum(line, range, 0);
    spec_delim = 0;
    if (g_error)
        return;
    const QChar sep = char_at(line, range);
    if (sep != u'.' && sep != u',') {
        compile_fail(OP_ERROR);
        return;
    }
    ++range.location;
    out.emit_operand16(sep.unicode());
    getnum(line, range, 0);
}
