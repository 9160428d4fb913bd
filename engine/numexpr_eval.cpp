// The numeric evaluator: runs the operand and operator codes of one expression strictly from left to
// right. Literals and variables, the operands of nearly every expression, are read inline; the value
// functions go through a table indexed by their code.
#include "TCL_EXECUTE.h"
#include "convert.h"
#include "value_functions.h"

namespace {

const ValueHandlerTable value_handlers = [] {
    ValueHandlerTable t{};
    register_engine_value_functions(t);
    register_service_value_functions(t);
    return t;
}();

inline bool isOperator(uint16_t w)
{
    switch (w) {
    case OP_PLUS: case OP_MINUS: case OP_MULT: case OP_DIV: case OP_PERC:
    case OP_AND: case OP_OR: case OP_EOR: case OP_LSL: case OP_LSR: case OP_ASR:
        return true;
    default:
        return false;
    }
}

// The integer operators work on both sides truncated toward zero to 64 bits (out of range: -2^63).
double integerOperator(uint16_t op, double a, double v)
{
    const int64_t x = trunc64(a);
    const int64_t y = trunc64(v);
    switch (op) {
    case OP_PERC:
        // The remainder takes the sign of the left side; by 0 it is 0. By -1 it is always 0, which
        // also keeps -2^63 % -1 from overflowing.
        return (y == 0 || y == -1) ? 0.0 : double(x % y);
    case OP_AND: return double(x & y);
    case OP_OR: return double(x | y);
    case OP_EOR: return double(x ^ y);
    case OP_LSL: return double(int64_t(uint64_t(x) << (y & 63)));
    case OP_LSR: return double(x >> (y & 63));
    case OP_ASR: return double(uint32_t(x) >> (y & 31));
    default: return a;
    }
}

} // namespace

double TCL_EXECUTE::getnum(PC_P &ic)
{
    const uint8_t *const code = pbuff.get();
    double acc = 0;
    uint16_t op = 0;
    for (;;) {
        if (ic > PBUFF_SIZE - 2) [[unlikely]]
            return operandOutside(ic), acc;
        uint16_t w = load_u16(code + ic);
        if (w == I_BRC_OPNx) {
            ic += 2;
            if (ic > PBUFF_SIZE - 2) [[unlikely]]
                return operandOutside(ic), acc;
            w = load_u16(code + ic);
        }
        double v;
        switch (w) {
        case I_IMMD:
            if (ic <= PBUFF_SIZE - 10) [[likely]] {
                v = load_f64(code + ic + 2);
                ic += 10;
            } else {
                ic += 2;
                v = rdf64(ic);
            }
            break;
        case I_BUFF_A:
        case I_MBRES_ADR: {
            // Numbered variables are decoded here; every other reference goes through rdvar.
            const uint32_t ref = ic <= PBUFF_SIZE - 6 ? load_u32(code + ic + 2) : 0xFFFFFFFF;
            if ((ref >> 24) == VT_BUFFERS && (ref & 0xFFFFFF) < uint32_t(NUM_BUFFERS)) [[likely]] {
                v = buffers[ref & 0xFFFFFF];
                ic += 6;
            } else {
                ic += 2;
                v = *rdvar(ic);
            }
            break;
        }
        case I_BRC_OPN:
            ic += 2;
            v = getnum(ic);
            break;
        default: {
            const ValueHandler h = w < value_handlers.size() ? value_handlers[w] : nullptr;
            if (!h) // not a value: it belongs to the caller, and the value so far stands
                return acc;
            ic += 2;
            v = h(*this, ic);
        }
        }
        if (rterror) [[unlikely]]
            return acc;
        switch (op) {
        case 0: acc = v; break;
        case OP_PLUS: acc += v; break;
        case OP_MINUS: acc -= v; break;
        case OP_MULT: acc *= v; break;
        case OP_DIV: acc /= v; break;
        default: acc = integerOperator(op, acc, v); break;
        }
        if (ic > PBUFF_SIZE - 2) [[unlikely]]
            return acc;
        w = load_u16(code + ic);
        if (w == I_BRC_CLS || w == I_BRC_CLSx) {
            ic += 2;
            return acc;
        }
        if (!isOperator(w))
            return acc;
        op = w;
        ic += 2;
    }
}

bool getcmparg(uint16_t code, double a, double b)
{
    switch (code) {
    case CMP_EQ: return a == b;
    case CMP_NE: return !(a == b);
    case CMP_GE: return a >= b;
    case CMP_LE: return a <= b;
    case CMP_LO: return a < b;
    case CMP_GR: return a > b;
    case CMP_MI: return a < b;
    case CMP_PL: return a >= b;
    default: return false;
    }
}
