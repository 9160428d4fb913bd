// The emitter: the compiler's one way to write a program. Every write into the program buffer, the string
// table and the line table of the program being compiled goes through it: appending operation codes and
// operands, patching a slot written earlier (forward jump targets), inserting code in front of code
// already written, and taking code back (the macro call's head, a failed trial compilation).
#pragma once

#include "engine/TCL_structs.h"
#include "engine/checks.h"
#include "engine/program.h"

#include <vector>

class Emitter {
public:
    // Starts a new program in p at its first byte: the string table holds only the empty string at
    // entry 0, the line table is empty. The bytes of the buffer are left as they are.
    void begin(Program &p);

    // Where the next code is written.
    PC_P pc() const { return pc_; }

    // ---- Appending. A write that does not fit sets RANGE_ERROR (unless an error came first) and writes
    // nothing. ----
    bool emit16(uint16_t v)
    {
        if (pc_ > PBUFF_SIZE - 2) [[unlikely]]
            return overflow();
        store_u16(code_ + pc_, v);
        pc_ += 2;
        if (v < OPCODE_COUNT)
            program_->words_written.set(v);
        return true;
    }
    // A 16-bit operand that is no code (a string or array number, a string-table index, a pool): the same
    // write, left out of words_written.
    bool emit_operand16(uint16_t v)
    {
        if (pc_ > PBUFF_SIZE - 2) [[unlikely]]
            return overflow();
        store_u16(code_ + pc_, v);
        pc_ += 2;
        return true;
    }
    bool emit32(uint32_t v)
    {
        if (pc_ > PBUFF_SIZE - 4) [[unlikely]]
            return overflow();
        store_u32(code_ + pc_, v);
        pc_ += 4;
        return true;
    }
    bool emitf64(double v)
    {
        if (pc_ > PBUFF_SIZE - 8) [[unlikely]]
            return overflow();
        store_f64(code_ + pc_, v);
        pc_ += 8;
        return true;
    }
    bool emitvar(uint32_t varref) { return emit32(varref); }
    bool emit_bytes(const std::vector<uint8_t> &bytes);

    // ---- Patching a slot written earlier. A slot outside the written code is legitimate only when its
    // own write failed (the error is recorded then); nothing is written. ----
    void patch16(PC_P at, uint16_t v)
    {
        if (at > pc_ || pc_ - at < 2) [[unlikely]]
            return patch_outside();
        store_u16(code_ + at, v); // string-table indexes only
    }
    void patch32(PC_P at, uint32_t v)
    {
        if (at > pc_ || pc_ - at < 4) [[unlikely]]
            return patch_outside();
        store_u32(code_ + at, v);
    }

    // ---- Inserting and taking back ----
    // Inserts bytes at position at (inside the written code): the code from at on moves behind them.
    // False after RANGE_ERROR when they do not fit.
    bool insert(PC_P at, const std::vector<uint8_t> &bytes);
    // Takes back the code from position from to the write position and returns it; the next write goes
    // to from.
    std::vector<uint8_t> take_back(PC_P from);
    // Puts the write position back where a trial compilation found it, whatever the trial did since.
    void rewind(PC_P to)
    {
        KOLV_ASSERT(to <= PBUFF_SIZE);
        pc_ = to;
    }

    // ---- Reading back what was written (the compiler checks the code it is about to take back) ----
    const uint8_t *code_at(PC_P at) const
    {
        KOLV_ASSERT(at <= pc_);
        return code_ + at;
    }

    // ---- The string table, the line table and the include files ----
    void set_string(uint16_t idx, const QString &text)
    {
        KOLV_ASSERT(idx > 0 && idx < NUM_STRINGS);
        program_->strings[idx] = text;
    }
    // Releases entries from to to - 1 (the literals of a failed trial compilation).
    void release_strings(uint16_t from, uint16_t to);
    // The code of the next source line begins at the write position.
    void mark_line() { program_->line_list.push_back(pc_); }
    // Room for the line table of a script of n lines, taken once: the table is not copied as it grows.
    void reserve_lines(size_t n) { program_->line_list.reserve(n); }
    IncludeFiles &includes() { return program_->includes; }

private:
    bool overflow();
    void patch_outside() const;
    void note_words(const std::vector<uint8_t> &bytes);

    Program *program_ = nullptr;
    uint8_t *code_ = nullptr; // program_->pbuff, cached for the appending writes
    PC_P pc_ = 0;
};
