// The name and reader tables of the operation codes, generated from opcode_list.h.
#include "engine/opcodes.h"

#include <array>
#include <cstddef>

namespace {

// The longest name and its terminating zero: the names are held in the rows themselves, so the table has
// no pointers, needs no relocation when the program is loaded and stays in read-only pages.
constexpr size_t NAME_SIZE = [] {
    size_t n = 0;
#define OPCODE(name, value, reader, what) n = sizeof(#name) > n ? sizeof(#name) : n;
#include "engine/opcode_list.h"
#undef OPCODE
    return n;
}();

struct OpInfo {
    char name[NAME_SIZE] = {};
    OpReader reader = OpReader::Reserved;
};

constexpr OpInfo op_info(const char *name, OpReader reader)
{
    OpInfo o;
    for (size_t i = 0; name[i]; ++i)
        o.name[i] = name[i];
    o.reader = reader;
    return o;
}

// Indexed by value. A value outside 0 .. OPCODE_COUNT - 1 does not compile; a value used twice leaves a
// hole, which the check below refuses.
constexpr std::array<OpInfo, OPCODE_COUNT> ops = [] {
    std::array<OpInfo, OPCODE_COUNT> a{};
#define OPCODE(name, value, reader, what) a[value] = op_info(#name, OpReader::reader);
#include "engine/opcode_list.h"
#undef OPCODE
    return a;
}();

constexpr bool every_value_once = [] {
    for (const OpInfo &o : ops)
        if (!o.name[0])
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
