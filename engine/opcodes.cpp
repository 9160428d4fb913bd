// The name and reader tables of the operation codes, generated from opcode_list.h.
#include "engine/opcodes.h"

#include <array>

namespace {

struct OpInfo {
    const char *name = nullptr;
    OpReader reader = OpReader::Reserved;
};

// Indexed by value. A value outside 0 .. OPCODE_COUNT - 1 does not compile; a value used twice leaves a
// hole, which the check below refuses.
constexpr std::array<OpInfo, OPCODE_COUNT> ops = [] {
    std::array<OpInfo, OPCODE_COUNT> a{};
#define OPCODE(name, value, reader, what) a[value] = OpInfo{#name, OpReader::reader};
#include "engine/opcode_list.h"
#undef OPCODE
    return a;
}();

constexpr bool every_value_once = [] {
    for (const OpInfo &o : ops)
        if (!o.name)
            return false;
    return true;
}();
static_assert(every_value_once, "operation code values must run from 0 without a gap or a double");

} // namespace

const char *opcode_name(uint16_t code)
{
    return code < OPCODE_COUNT ? ops[code].name : "?";
}

OpReader opcode_reader(uint16_t code)
{
    return code < OPCODE_COUNT ? ops[code].reader : OpReader::Reserved;
}
