// The run-time side of the control statements: conditions, counted loops, switches, jumps, subroutine and
// macro calls. Every stack push and pop is checked: a script that nests too deep, or reaches NEXT, CASE,
// ENDS, RETURN or ENDM without the matching record (after a jump into or out of a block), ends the run
// with the stack error instead of reading or writing past a stack.
#include "engine/handlers.h"

namespace {

constexpr double ONGOTO_END = 999999.0;

void stack_error(TCL_EXECUTE &ex)
{
    ex.fail(RT_STACK_ERROR);
}

bool numeric_truth(double a, uint16_t cmp, double b)
{
    switch (cmp) {
    case CMP_EQ:
        return a == b;
    case CMP_NE:
        return a != b;
    case CMP_GE:
    case CMP_PL:
        return a >= b;
    case CMP_LE:
        return a <= b;
    case CMP_LO:
    case CMP_MI:
        return a < b;
    case CMP_GR:
        return a > b;
    default:
        return false;
    }
}

// I_IF: left expression, comparison, right expression.
bool numeric_condition(TCL_EXECUTE &ex, PC_P &ic)
{
    const double a = ex.getnum(ic);
    const uint16_t cmp = ex.rd16(ic);
    const double b = ex.getnum(ic);
    return numeric_truth(a, cmp, b);
}

bool string_condition(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString a = ex.getstr(ic);
    const uint16_t cmp = ex.rd16(ic);
    const QString b = ex.getstr(ic);
    return TCL_EXECUTE::getcmpargs(cmp, a, b);
}

void h_if(TCL_EXECUTE &ex, PC_P &ic) { ex.cond_flag = numeric_condition(ex, ic); }
void h_ifs(TCL_EXECUTE &ex, PC_P &ic) { ex.cond_flag = string_condition(ex, ic); }
void h_and(TCL_EXECUTE &ex, PC_P &ic) { ex.cond_flag = numeric_condition(ex, ic) && ex.cond_flag; }
void h_or(TCL_EXECUTE &ex, PC_P &ic) { ex.cond_flag = numeric_condition(ex, ic) || ex.cond_flag; }
void h_ands(TCL_EXECUTE &ex, PC_P &ic) { ex.cond_flag = string_condition(ex, ic) && ex.cond_flag; }
void h_ors(TCL_EXECUTE &ex, PC_P &ic) { ex.cond_flag = string_condition(ex, ic) || ex.cond_flag; }

void h_then(TCL_EXECUTE &ex, PC_P &ic)
{
    const PC_P if_false = ex.rdtarget(ic);
    ex.rd32(ic);
    if (!ex.cond_flag)
        ic = if_false;
}

void h_jump(TCL_EXECUTE &ex, PC_P &ic) { ic = ex.rdtarget(ic); } // ELSE, GOTO, LOOP, MACRO
void h_nothing(TCL_EXECUTE &, PC_P &) {}                          // ENDIF, DEFAULT

// I_FOR exit-target I_BUFF_ADR variable start end step: the target comes first, so that no raw operand
// follows an expression.
void h_for(TCL_EXECUTE &ex, PC_P &ic)
{
    const PC_P end_pc = ex.rdtarget(ic);
    if (ex.rterror)
        return;
    if (ex.rd16(ic) != I_BUFF_ADR) {
        TCL_EXECUTE::endRun(ic);
        return;
    }
    if (ex.fncnt >= TCL_EXECUTE::NUM_LOOPS) {
        stack_error(ex);
        return;
    }
    TCL_EXECUTE::FOR_NEXT_STACK &f = ex.fnstack[size_t(ex.fncnt)];
    f.buffer = ex.rdvar(ic);
    f.loop_start = ex.getnum(ic);
    f.loop_end = ex.getnum(ic);
    f.loop_inc = ex.getnum(ic);
    *f.buffer = f.loop_start;
    f.end_pc = end_pc;
    f.start_pc = ic;
    if (ex.rterror)
        return;
    const bool enter = f.loop_inc > 0 ? *f.buffer <= f.loop_end : *f.buffer >= f.loop_end;
    if (enter)
        ++ex.fncnt;
    else
        ic = f.end_pc;
}

void h_next(TCL_EXECUTE &ex, PC_P &ic) { ex.nextStep(ic); }

void h_break(TCL_EXECUTE &ex, PC_P &ic)
{
    if (ex.fncnt <= 0) {
        stack_error(ex);
        return;
    }
    ic = ex.fnstack[size_t(--ex.fncnt)].end_pc;
}

void h_switch(TCL_EXECUTE &ex, PC_P &ic)
{
    const double v = ex.getnum(ic);
    if (ex.swcnt >= TCL_EXECUTE::NUM_LOOPS) {
        stack_error(ex);
        return;
    }
    ex.swstack[size_t(ex.swcnt++)].value = v;
}

// I_CASE next-arm-target value.
void h_case(TCL_EXECUTE &ex, PC_P &ic)
{
    const PC_P next_arm = ex.rdtarget(ic);
    const double v = ex.getnum(ic);
    if (ex.swcnt <= 0) {
        stack_error(ex);
        return;
    }
    KOLV_ASSERT(ex.swcnt <= TCL_EXECUTE::NUM_LOOPS);
    if (v != ex.swstack[size_t(ex.swcnt - 1)].value)
        ic = next_arm;
}

void h_ends(TCL_EXECUTE &ex, PC_P &)
{
    if (ex.swcnt <= 0) {
        stack_error(ex);
        return;
    }
    --ex.swcnt;
}

bool push(TCL_EXECUTE &ex, std::array<PC_P, TCL_EXECUTE::NUM_RETURNS> &stack, int16_t &count, PC_P at)
{
    if (count >= TCL_EXECUTE::NUM_RETURNS) {
        stack_error(ex);
        return false;
    }
    stack[size_t(count++)] = at;
    return true;
}

void pop(TCL_EXECUTE &ex, std::array<PC_P, TCL_EXECUTE::NUM_RETURNS> &stack, int16_t &count, PC_P &ic)
{
    if (count <= 0) {
        stack_error(ex);
        return;
    }
    KOLV_ASSERT(count <= TCL_EXECUTE::NUM_RETURNS);
    ic = stack[size_t(--count)];
}

void h_gosub(TCL_EXECUTE &ex, PC_P &ic)
{
    const PC_P target = ex.rdtarget(ic);
    if (!ex.rterror && push(ex, ex.stackpointer, ex.stck_cnt, ic))
        ic = target;
}

void h_return(TCL_EXECUTE &ex, PC_P &ic) { pop(ex, ex.stackpointer, ex.stck_cnt, ic); }

void h_mcall(TCL_EXECUTE &ex, PC_P &ic)
{
    const PC_P target = ex.rdtarget(ic);
    if (!ex.rterror && push(ex, ex.mstackpointer, ex.mstck_cnt, ic))
        ic = target;
}

void h_endm(TCL_EXECUTE &ex, PC_P &ic) { pop(ex, ex.mstackpointer, ex.mstck_cnt, ic); }

// The entries (lo, hi, target) end at the value 999999.0; the selector follows. The table is passed
// once to reach the selector and read again to match it; the last matching entry wins.
bool ongoto_target(TCL_EXECUTE &ex, PC_P &ic, PC_P &target)
{
    const PC_P table = ic;
    while (!ex.rterror && ex.rdf64(ic) != ONGOTO_END) {
        ex.rdf64(ic);
        ex.rdtarget(ic);
    }
    const double s = ex.getnum(ic);
    if (ex.rterror)
        return false;
    bool found = false;
    for (PC_P e = table;;) {
        const double lo = ex.rdf64(e);
        if (lo == ONGOTO_END)
            break;
        const double hi = ex.rdf64(e);
        const PC_P t = ex.rdtarget(e);
        if (lo != hi ? (lo <= s && s <= hi) : s == lo) {
            target = t;
            found = true;
        }
    }
    return found;
}

void h_ongoto(TCL_EXECUTE &ex, PC_P &ic)
{
    PC_P target = 0;
    if (ongoto_target(ex, ic, target))
        ic = target;
}

void h_ongosub(TCL_EXECUTE &ex, PC_P &ic)
{
    PC_P target = 0;
    if (ongoto_target(ex, ic, target) && push(ex, ex.stackpointer, ex.stck_cnt, ic))
        ic = target;
}

void h_sbreak(TCL_EXECUTE &ex, PC_P &ic) { ic = ex.rdtarget(ic); }

} // namespace

void register_control_handlers(HandlerTable &t)
{
    t[I_IF] = h_if;
    t[I_IFS] = h_ifs;
    t[I_AND] = h_and;
    t[I_OR] = h_or;
    t[I_ANDS] = h_ands;
    t[I_ORS] = h_ors;
    t[I_THEN] = h_then;
    t[I_ELSE] = h_jump;
    t[I_ENDIF] = h_nothing;
    t[I_FOR] = h_for;
    t[I_NEXT] = h_next;
    t[I_BREAK] = h_break;
    t[I_SWITCH] = h_switch;
    t[I_CASE] = h_case;
    t[I_DEFAULT] = h_nothing;
    t[I_SBREAK] = h_sbreak;
    t[I_ENDS] = h_ends;
    t[I_GOTO] = h_jump;
    t[I_LOOP] = h_jump;
    t[I_GOSUB] = h_gosub;
    t[I_RETURN] = h_return;
    t[I_ONGOTO] = h_ongoto;
    t[I_ONGOSUB] = h_ongosub;
    t[I_MACRO] = h_jump;
    t[I_MCALL] = h_mcall;
    t[I_ENDM] = h_endm;
}
