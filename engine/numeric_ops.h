// The binary operators of numeric expressions, shared by the evaluator of the program buffer and the
// run's translated statements, so that both compute every value the same way.
#pragma once

#include "engine/convert.h"
#include "engine/opcodes.h"

#include <cstdint>

// The integer operators work on both sides truncated toward zero to 64 bits (out of range: -2^63).
inline double integer_operator(uint16_t op, double a, double v)
{
    const int64_t x = trunc64(a);
    const int64_t y = trunc64(v);
    switch (op) {
    case OP_PERC:
        // The remainder takes the sign of the left side; by 0 it is 0. By -1 it is always 0, which
        // also keeps -2^63 % -1 from overflowing. Operands that fit 32 bits (nearly all) divide in 32
        // bits, which gives the same remainder faster.
        if (y == 0 || y == -1)
            return 0.0;
        if (x == int32_t(x) && y == int32_t(y)) [[likely]]
            return double(int32_t(x) % int32_t(y));
        return double(x % y);
    case OP_AND: return double(x & y);
    case OP_OR: return double(x | y);
    case OP_EOR: return double(x ^ y);
    case OP_LSL: return double(int64_t(uint64_t(x) << (y & 63)));
    case OP_LSR: return double(x >> (y & 63));
    case OP_ASR: return double(uint32_t(x) >> (y & 31));
    default: return a;
    }
}

// The operator words of an expression: + - * / % & | ^ << >> !>.
inline bool is_numeric_operator(uint16_t w)
{
    if (uint16_t(w - OP_PLUS) <= OP_PERC - OP_PLUS)
        return true;
    switch (w) {
    case OP_AND: case OP_OR: case OP_EOR: case OP_LSL: case OP_LSR: case OP_ASR:
        return true;
    default:
        return false;
    }
}

// acc op v; op 0 (the first operand) gives v.
inline double apply_numeric_operator(uint16_t op, double acc, double v)
{
    switch (op) {
    case 0: return v;
    case OP_PLUS: return acc + v;
    case OP_MINUS: return acc - v;
    case OP_MULT: return acc * v;
    case OP_DIV: return acc / v;
    default: return integer_operator(op, acc, v);
    }
}
