// The emitter's writes that are not on the appending path: overflow, insertion, taking back and the
// string table.
#include "engine/emitter.h"

#include <cstring>

void Emitter::begin(Program &p)
{
    program_ = &p;
    code_ = p.pbuff.get();
    pc_ = 0;
    p.strings.clear();
    p.strings[0] = QStringLiteral("");
    p.line_list.clear();
    p.words_written.reset();
}

// Code written as bytes (moved code, a selector put back, an inserted literal): every item of code is 2,
// 4 or 8 bytes wide and the bytes start at an item, so each code in them lies at an even offset.
void Emitter::note_words(const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (const uint16_t w = load_u16(bytes.data() + i); w < OPCODE_COUNT)
            program_->words_written.set(w);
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
    note_words(bytes);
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
    note_words(bytes);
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
