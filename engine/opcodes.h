// Operation codes of compiled TCL programs: 16-bit words, little-endian, each followed by its inline
// operands. The codes are listed once, in opcode_list.h, with who reads each and what it stands for; the
// enum and the tables below are generated from that list.
#pragma once

#include <cstdint>

// Who reads a code: the main loop (a statement), the numeric or string evaluator (a value), the statement
// in front of it (a second keyword), the statement that owns it (structure), the expression evaluators
// (operator, comparison); reserved codes are never written.
enum class OpReader : uint8_t {
    Statement,
    Numeric,
    String,
    SecondKeyword,
    Structure,
    Operator,
    Comparison,
    Reserved,
};

enum Opcode : uint16_t {
#define OPCODE(name, value, reader, what) name = value,
#include "engine/opcode_list.h"
#undef OPCODE
};

constexpr uint16_t OPCODE_COUNT = 0
#define OPCODE(name, value, reader, what) +1
#include "engine/opcode_list.h"
#undef OPCODE
    ;
// The end marker; only END writes it, and the interpreter stops when it fetches it.
constexpr uint16_t END_MARKER = 0xAA55;

// Name of an operation code, for diagnostics and tests ("?" outside the set).
const char *opcode_name(uint16_t code);
// Who reads an operation code (Reserved outside the set).
OpReader opcode_reader(uint16_t code);
