// The emitter's writes that are not on the appending path: overflow, insertion, taking back and the
// string table.
#include "engine/emitter.h"

#include <cstring>

void Emitter::begin(Program &p)
{
    program_ = &p;
    code_ = p.pbuff.get();
    pc_ = 0;
    for (QString &s : p.strings)
        s = QString();
    p.strings[0] = QStringLiteral("");
    p.line_list.clear();
}

bool Emitter::overflow()
{
    compile_fail(RANGE_ERROR);
    return false;
}

void Emitter::patch_outside() const
{
    // The slot's own write failed on a full buffer; the compilation ends with that error.
    KOLV_ASSERT(g_error != NO_CMP_ERROR);
}

bool Emitter::emit_bytes(const std::vector<uint8_t> &bytes)
{
    if (pc_ > PBUFF_SIZE - bytes.size())
        return overflow();
    std::memcpy(code_ + pc_, bytes.data(), bytes.size());
    pc_ += PC_P(bytes.size());
    return true;
}

bool Emitter::insert(PC_P at, const std::vector<uint8_t> &bytes)
{
    KOLV_ASSERT(at <= pc_);
    if (pc_ > PBUFF_SIZE - bytes.size())
        return overflow();
    std::memmove(code_ + at + bytes.size(), code_ + at, pc_ - at);
    std::memcpy(code_ + at, bytes.data(), bytes.size());
    pc_ += PC_P(bytes.size());
    return true;
}

std::vector<uint8_t> Emitter::take_back(PC_P from)
{
    KOLV_ASSERT(from <= pc_);
    std::vector<uint8_t> taken(code_ + from, code_ + pc_);
    pc_ = from;
    return taken;
}

void Emitter::release_strings(uint16_t from, uint16_t to)
{
    for (int i = from; i < to && i < NUM_STRINGS; ++i)
        program_->strings[i] = QString();
}
