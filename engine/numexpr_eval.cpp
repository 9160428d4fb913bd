// The numeric evaluator: runs the operand and operator codes of one expression strictly from left to
// right. Literals and variables, the operands of nearly every expression, are read inline; the value
// functions go through a table indexed by their code.
#include "engine/TCL_EXECUTE.h"
#include "engine/convert.h"
#include "engine/numeric_ops.h"
#include "engine/value_functions.h"

namespace {

// Every operand the fast path of getnum does not take: a position near the end of the buffer, an
// opening bracket, a variable of another table, a function. Returns false when getnum must stop with
// the value so far: a word that is no value (ic stays on it), a read outside the buffer or a runtime
// error.
bool general_operand(TCL_EXECUTE &ex, PC_P &ic, double &v)
{
    const uint8_t *const code = ex.program.pbuff.get();
    if (ic > PBUFF_SIZE - 2) {
        ex.rd16(ic); // the memory error
        return false;
    }
    uint16_t w = load_u16(code + ic);
    if (w == I_BRC_OPNx) {
        ic += 2;
        if (ic > PBUFF_SIZE - 2) {
            ex.rd16(ic);
            return false;
        }
        w = load_u16(code + ic);
    }
    switch (w) {
    case I_IMMD:
        ic += 2;
        v = ex.rdf64(ic);
        break;
    case I_BUFF_A:
    case I_MBRES_ADR:
        ic += 2;
        v = *ex.rdvar(ic);
        break;
    case I_BRC_OPN:
        ic += 2;
        v = ex.getnum(ic);
        break;
    default: {
        const ValueHandler h = w < value_handlers().size() ? value_handlers()[w] : nullptr;
        if (!h) // not a value: it belongs to the caller, and the value so far stands
            return false;
        ic += 2;
        v = h(ex, ic);
    }
    }
    return !ex.rterror;
}

constexpr PC_P FAST_LIMIT = PBUFF_SIZE - 16;

// A literal or a numbered variable at p far enough from the buffer's end: one test covers the operand
// word and its 8-byte value. False leaves p alone for the general path.
inline bool fast_operand(const uint8_t *code, PC_P &p, double &v)
{
    if (p > FAST_LIMIT) [[unlikely]]
        return false;
    const uint16_t w = load_u16(code + p);
    if (w == I_BUFF_A) {
        const uint32_t ref = load_u32(code + p + 2);
        if (!is_numbered_variable(ref)) [[unlikely]]
            return false;
        v = buffers[ref];
        p += 6;
        return true;
    }
    if (w == I_IMMD) {
        v = load_f64(code + p + 2);
        p += 10;
        return true;
    }
    return false;
}

// The rest of an expression from the operand at ic on, which op combines with acc (0: the first
// operand). Kept out of getnum so that getnum's own path needs no stack frame.
[[gnu::noinline]] double getnum_rest(TCL_EXECUTE &ex, PC_P &ic, double acc, uint16_t op)
{
    const uint8_t *const code = ex.program.pbuff.get();
    for (;;) {
        double v;
        if (!fast_operand(code, ic, v) && !general_operand(ex, ic, v))
            return acc;
        acc = apply_numeric_operator(op, acc, v);
        if (ic > PBUFF_SIZE - 2) [[unlikely]]
            return acc;
        const uint16_t w = load_u16(code + ic);
        if (!is_numeric_operator(w)) {
            if (w == I_BRC_CLS || w == I_BRC_CLSx)
                ic += 2;
            return acc;
        }
        op = w;
        ic += 2;
    }
}

// An error stands already (a handler reads all its arguments before it tests): the first operand is
// read and the expression ends there, as it does after an operand that failed.
[[gnu::noinline]] double getnum_after_error(TCL_EXECUTE &ex, PC_P &ic)
{
    double v;
    general_operand(ex, ic, v);
    return 0;
}

} // namespace

// Expressions of literals and numbered variables, nearly all of them, run here with the position in a
// register; at the first other operand the rest goes to getnum_rest.
double TCL_EXECUTE::getnum(PC_P &ic)
{
    if (rterror) [[unlikely]]
        return getnum_after_error(*this, ic);
    const uint8_t *const code = program.pbuff.get();
    PC_P p = ic;
    // Every function argument starts with I_BRC_OPNx.
    if (p <= FAST_LIMIT && load_u16(code + p) == I_BRC_OPNx)
        p += 2;
    double acc;
    if (!fast_operand(code, p, acc)) [[unlikely]]
        return getnum_rest(*this, ic, 0, 0);
    for (;;) {
        if (p > PBUFF_SIZE - 2) [[unlikely]] {
            ic = p;
            return acc;
        }
        const uint16_t w = load_u16(code + p);
        double v;
        // The four arithmetic operators first, by one range test.
        if (const uint16_t k = uint16_t(w - OP_PLUS); k <= OP_DIV - OP_PLUS) [[likely]] {
            p += 2;
            if (!fast_operand(code, p, v)) [[unlikely]]
                return ic = p, getnum_rest(*this, ic, acc, w);
            switch (w) {
            case OP_PLUS: acc += v; break;
            case OP_MINUS: acc -= v; break;
            case OP_MULT: acc *= v; break;
            default: acc /= v; break;
            }
            continue;
        }
        switch (w) {
        case I_BRC_CLS:
        case I_BRC_CLSx:
            ic = p + 2;
            return acc;
        case OP_PERC: case OP_AND: case OP_OR: case OP_EOR: case OP_LSL: case OP_LSR: case OP_ASR:
            p += 2;
            if (!fast_operand(code, p, v)) [[unlikely]]
                return ic = p, getnum_rest(*this, ic, acc, w);
            acc = integer_operator(w, acc, v);
            break;
        default: // not an operator: the expression ends before it
            ic = p;
            return acc;
        }
    }
}
