// The statements that steer a script: conditions, counted loops, switches, jumps and subroutine calls.
// Forward targets are written first as placeholders holding their own position and filled in when the
// target becomes known. The control keywords match in any letter case.
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr double ONGOTO_END = 999999.0;

bool is_blank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The value of the number text at pos (its longest leading form, as strtod reads it).
double number_at(const QString &line, int pos, int end)
{
    const QByteArray text = line.mid(pos, end - pos).toLatin1();
    return std::strtod(text.constData(), nullptr);
}

// The next line decides the kind of an IF: a block IF when it begins with THEN, AND or OR.
bool next_line_continues_if(const QString &next)
{
    int i = 0;
    while (i < next.size() && is_blank(next.at(i)))
        ++i;
    const QStringView rest = QStringView(next).mid(i);
    return rest.startsWith(u"THEN", Qt::CaseInsensitive) || rest.startsWith(u"AND", Qt::CaseInsensitive) ||
           rest.startsWith(u"OR", Qt::CaseInsensitive);
}

} // namespace

bool TCL_COMPILER::one_line_if_step()
{
    if (!if_flag)
        return true;
    if (++if_flag > 2) {
        if_flag = 0;
        if (!itcnt) {
            compile_fail(XWI_ERROR);
            return false;
        }
        return close_if();
    }
    return true;
}

bool TCL_COMPILER::close_if()
{
    KOLV_ASSERT(itcnt > 0);
    if (!out.emit16(I_ENDIF))
        return false;
    IT_STACK &it = itstack[size_t(--itcnt)];
    if (it.flags & 2)
        out.patch32(it.else_pc, out.pc());
    else if (it.flags & 4)
        out.patch32(it.then_pc, out.pc());
    it.flags = 0;
    return true;
}

bool TCL_COMPILER::compile_condition(const QString &line, LineRange &r)
{
    if (probe_getstr(line, r)) {
        if (!and_or_string)
            out.emit16(I_IFS);
        and_or_string = false;
        getstr(line, r);
        if (g_error)
            return false;
        skip_spaces(line, r);
        if (mycmpstr(line, "==", r) || mycmpstr(line, "=", r))
            out.emit16(CMP_EQ);
        else if (mycmpstr(line, "!=", r))
            out.emit16(CMP_NE);
        else {
            compile_fail(OP_ERROR);
            return false;
        }
        getstr(line, r);
        return !g_error;
    }
    if (if_id)
        out.emit16(I_IF);
    getnum(line, r, 0);
    if (g_error)
        return false;
    if (if_sflag) {
        static const uint16_t short_forms[] = {0, CMP_NE, CMP_EQ, CMP_MI, CMP_PL};
        out.emit16(short_forms[if_sflag]);
        out.emit16(I_IMMD);
        out.emitf64(0.0);
        if_sflag = 0;
        return !g_error;
    }
    skip_spaces(line, r);
    if (mycmpstr(line, "<=", r))
        out.emit16(CMP_LE);
    else if (mycmpstr(line, "<", r))
        out.emit16(CMP_LO);
    else if (mycmpstr(line, "==", r) || mycmpstr(line, "=", r))
        out.emit16(CMP_EQ);
    else if (mycmpstr(line, ">=", r))
        out.emit16(CMP_GE);
    else if (mycmpstr(line, ">", r))
        out.emit16(CMP_GR);
    else if (mycmpstr(line, "!=", r))
        out.emit16(CMP_NE);
    else {
        // Without an operator the right operand would stand where the interpreter reads a comparison.
        compile_fail(OP_ERROR);
        return false;
    }
    skip_spaces(line, r);
    getnum(line, r, 0);
    return !g_error;
}

bool TCL_COMPILER::compile_then(const QString &line, LineRange &r)
{
    if (!itcnt || !(itstack[size_t(itcnt - 1)].flags & 1) || (itstack[size_t(itcnt - 1)].flags & 4)) {
        // A second THEN in the same IF would leave the first one's false target unfilled.
        compile_fail(TWI_ERROR);
        return false;
    }
    IT_STACK &it = itstack[size_t(itcnt - 1)];
    if (!out.emit16(I_THEN))
        return false;
    it.then_pc = out.pc();
    out.emit32(out.pc());
    out.emit32(out.pc() + 4);
    it.flags |= 4;
    (void)line;
    (void)r;
    return !g_error;
}

bool TCL_COMPILER::add_label_ref(const QString &line, LineRange &r)
{
    if (r.location >= line.size() || line.at(r.location) != u':') {
        compile_fail(MLB_ERROR);
        return false;
    }
    if (lsource.size() >= size_t(NUM_LABELS)) {
        compile_fail(RANGE_ERROR);
        return false;
    }
    qsizetype end = line.indexOf(u' ', r.location);
    if (end < 0)
        end = line.size();
    const QString label = line.mid(r.location, end - r.location);
    r.location = int(end);
    lsource.push_back(LABELS{label, out.pc(), cur_line});
    return out.emit32(out.pc());
}

bool TCL_COMPILER::compile_jump(uint16_t code, const QString &line, LineRange &r)
{
    if (!out.emit16(code))
        return false;
    skip_spaces(line, r);
    return add_label_ref(line, r);
}

bool TCL_COMPILER::compile_ongoto(uint16_t code, const QString &line, LineRange &r)
{
    if (!out.emit16(code))
        return false;
    // The selector is written behind the table (and its end value): a jump target or a number of the
    // table behind it could be read as the selector's operator. A selector holds no macro call and no
    // label, so its code does not depend on where it stands.
    skip_spaces(line, r);
    const PC_P selector_at = out.pc();
    getnum(line, r, 0);
    if (g_error)
        return false;
    const std::vector<uint8_t> selector = out.take_back(selector_at);
    for (;;) {
        skip_spaces(line, r);
        if (r.location >= line.size())
            break;
        if (!myisnumber(line.at(r.location).unicode())) {
            // An entry must begin with its number: the interpreter reads one there.
            compile_fail(RANGE_ERROR);
            return false;
        }
        int start = r.location;
        skipnum(line, r);
        const double lo = number_at(line, start, r.location);
        double hi = lo;
        if (r.location < line.size() && line.at(r.location) == u'-') {
            ++r.location;
            if (r.location >= line.size() || !myisnumber(line.at(r.location).unicode())) {
                compile_fail(RANGE_ERROR);
                return false;
            }
            start = r.location;
            skipnum(line, r);
            hi = number_at(line, start, r.location);
        }
        if (lo == ONGOTO_END) {
            // The interpreter would take this entry for the end of the table.
            compile_fail(RANGE_ERROR);
            return false;
        }
        out.emitf64(lo);
        out.emitf64(hi);
        skip_spaces(line, r);
        if (!add_label_ref(line, r))
            return false;
    }
    return out.emitf64(ONGOTO_END) && out.emit_bytes(selector);
}

bool TCL_COMPILER::compile_control(const QString &line, LineRange &r, bool &again)
{
    again = false;
    const int at = r.location;

    if (lcmycmpstr(line, "FOR", r)) {
        if (!out.emit16(I_FOR))
            return true;
        // The exit target stands in front of the expressions: no jump target may follow an expression,
        // whose end the interpreter finds by the next word not being an operator.
        const PC_P exit_slot = out.pc();
        if (!out.emit32(exit_slot))
            return true;
        space_break = 1;
        skip_spaces(line, r);
        if (r.location < line.size() && myisnumber(line.at(r.location).unicode())) {
            const int start = r.location;
            skipnum(line, r);
            const double n = number_at(line, start, r.location);
            if (!(n >= 1 && n < NUM_BUFFERS + 1)) {
                compile_fail(RANGE_ERROR); // the loop variable must be one of the numeric variables
                return true;
            }
            out.emit16(I_BUFF_ADR);
            out.emitvar(make_varref(VT_BUFFERS, uint32_t(n) - 1));
        } else {
            getnum(line, r, 1);
        }
        for (int i = 0; i < 3 && !g_error; ++i)
            getnum(line, r, 0);
        if (g_error)
            return true;
        if (fncnt >= NUM_BLOCKS || bscount >= NUM_BLOCK_KINDS) {
            compile_fail(RANGE_ERROR);
            return true;
        }
        fnstack[size_t(fncnt++)].dest_pc = exit_slot;
        bstack[size_t(bscount++)] = FOR_NEXT;
        KOLV_ASSERT(bscount == fncnt + swcnt);
        return true;
    }
    if (lcmycmpstr(line, "NEXT", r)) {
        if (!fncnt) {
            compile_fail(NWOF_ERROR);
            return true;
        }
        --fncnt;
        --bscount;
        KOLV_ASSERT(bscount == fncnt + swcnt);
        if (out.emit16(I_NEXT))
            out.patch32(fnstack[size_t(fncnt)].dest_pc, out.pc());
        return true;
    }
    if (lcmycmpstr(line, "SWITCH", r)) {
        if (swcnt >= NUM_BLOCKS || bscount >= NUM_BLOCK_KINDS) {
            compile_fail(RANGE_ERROR);
            return true;
        }
        swstack[size_t(swcnt)] = SW_STACK{};
        out.emit16(I_SWITCH);
        skip_spaces(line, r);
        getnum(line, r, 0);
        if (g_error)
            return true;
        ++swcnt;
        bstack[size_t(bscount++)] = SWITCH;
        KOLV_ASSERT(bscount == fncnt + swcnt);
        return true;
    }
    if (lcmycmpstr(line, "CASE", r)) {
        if (!swcnt) {
            compile_fail(NWOF_ERROR);
            return true;
        }
        SW_STACK &sw = swstack[size_t(swcnt - 1)];
        const PC_P case_pc = out.pc();
        out.emit16(I_CASE);
        // The next-arm target goes in front of the value, as FOR's exit target does.
        const PC_P next_arm_slot = out.pc();
        if (!out.emit32(next_arm_slot))
            return true;
        last_imm = NO_LITERAL;
        getnum(line, r, 0);
        if (g_error)
            return true;
        if (last_imm == NO_LITERAL) {
            compile_fail(NUM_ERROR);
            return true;
        }
        if (sw.ccount > 0)
            out.patch32(sw.dest_pc, case_pc);
        sw.dest_pc = next_arm_slot;
        ++sw.ccount;
        sw.default_last = false;
        return true;
    }
    if (lcmycmpstr(line, "DEFAULT", r)) {
        if (!swcnt) {
            compile_fail(NWOF_ERROR);
            return true;
        }
        SW_STACK &sw = swstack[size_t(swcnt - 1)];
        if (sw.ccount > 0)
            out.patch32(sw.dest_pc, out.pc());
        out.emit16(I_DEFAULT);
        sw.default_last = true;
        return true;
    }
    if (lcmycmpstr(line, "BREAK", r)) {
        if (!bscount) {
            compile_fail(NWOF_ERROR);
            return true;
        }
        if (bstack[size_t(bscount - 1)] == SWITCH) {
            // ENDS and NEXT close whatever block is innermost, so blocks closed out of order can leave a
            // SWITCH on top of the kind stack with no SWITCH open behind it.
            if (!swcnt) {
                compile_fail(NWOF_ERROR);
                return true;
            }
            SW_STACK &sw = swstack[size_t(swcnt - 1)];
            if (sw.scount >= NUM_SWITCH_BREAKS) {
                compile_fail(RANGE_ERROR);
                return true;
            }
            out.emit16(I_SBREAK);
            sw.sbr_pc[size_t(sw.scount++)] = out.pc();
            out.emit32(out.pc());
        } else {
            out.emit16(I_BREAK);
        }
        return true;
    }
    if (lcmycmpstr(line, "ENDS", r)) {
        if (!swcnt) {
            compile_fail(NWOF_ERROR);
            return true;
        }
        SW_STACK &sw = swstack[size_t(swcnt - 1)];
        for (int i = 0; i < sw.scount; ++i)
            out.patch32(sw.sbr_pc[size_t(i)], out.pc());
        if (sw.ccount > 0 && !sw.default_last)
            out.patch32(sw.dest_pc, out.pc());
        out.emit16(I_ENDS);
        --swcnt;
        --bscount;
        KOLV_ASSERT(bscount == fncnt + swcnt);
        return true;
    }

    // Conditions.
    const bool is_or = lcmycmpstr(line, "OR", r);
    if (is_or || lcmycmpstr(line, "AND", r)) {
        if_id = false;
        if (probe_getstr(line, r)) {
            out.emit16(is_or ? I_ORS : I_ANDS);
            and_or_string = true;
        } else {
            out.emit16(is_or ? I_OR : I_AND);
        }
        compile_condition(line, r);
        return true;
    }
    static const char *const short_ifs[] = {"IFNE", "IFEQ", "IFMI", "IFPL"};
    for (int k = 0; k < 4; ++k) {
        if (!lcmycmpstr(line, short_ifs[k], r))
            continue;
        if_flag = 1;
        if_sflag = uint16_t(k + 1);
        if_id = true;
        and_or_string = false;
        skip_spaces(line, r);
        if (!compile_condition(line, r))
            return true;
        if (itcnt >= NUM_BLOCKS) {
            compile_fail(RANGE_ERROR);
            return true;
        }
        itstack[size_t(itcnt++)] = IT_STACK{0, 0, 1};
        if (compile_then(line, r)) {
            skip_spaces(line, r);
            again = true;
        }
        return true;
    }
    if (lcmycmpstr(line, "IF", r)) {
        if_flag = 0;
        if_sflag = 0;
        if_id = true;
        and_or_string = false;
        // The line after the IF line decides; an IF on the last line has none to read.
        if (cur_line + 1 >= lines.size())
            throw CompileException("IF on the last line: no line follows to read");
        const bool block = next_line_continues_if(lines.at(cur_line + 1));
        if (!block)
            if_flag = 1;
        skip_spaces(line, r);
        if (!compile_condition(line, r))
            return true;
        if (itcnt >= NUM_BLOCKS) {
            compile_fail(RANGE_ERROR);
            return true;
        }
        itstack[size_t(itcnt++)] = IT_STACK{0, 0, 1};
        if (!block && compile_then(line, r)) {
            skip_spaces(line, r);
            again = true;
        }
        return true;
    }
    if (lcmycmpstr(line, "THEN", r)) {
        if (compile_then(line, r))
            again = true;
        return true;
    }
    if (lcmycmpstr(line, "ELSE", r)) {
        if (!itcnt || !(itstack[size_t(itcnt - 1)].flags & 4) || (itstack[size_t(itcnt - 1)].flags & 2)) {
            // ELSE needs the THEN whose false target it fills, and only one ELSE fits an IF.
            compile_fail(EWI_ERROR);
            return true;
        }
        IT_STACK &it = itstack[size_t(itcnt - 1)];
        if (!out.emit16(I_ELSE))
            return true;
        it.else_pc = out.pc();
        if (!out.emit32(out.pc()))
            return true;
        out.patch32(it.then_pc, out.pc());
        it.flags |= 2;
        again = true;
        return true;
    }
    if (lcmycmpstr(line, "ENDIF", r)) {
        if (!itcnt) {
            compile_fail(XWI_ERROR);
            return true;
        }
        close_if();
        return true;
    }

    // Jumps and subroutines; the ON forms read a selector and their table of entries.
    static const struct {
        const char *name;
        uint16_t code;
        bool selector;
    } jumps[] = {
        {"ONGOSUB", I_ONGOSUB, true}, {"ONGOTO", I_ONGOTO, true}, {"GOSUB", I_GOSUB, false},
        {"LOOP", I_LOOP, false},      {"GOTO", I_GOTO, false},
    };
    for (const auto &j : jumps) {
        if (!lcmycmpstr(line, j.name, r))
            continue;
        if (j.selector)
            compile_ongoto(j.code, line, r);
        else
            compile_jump(j.code, line, r);
        return true;
    }
    r.location = at;
    return false;
}
