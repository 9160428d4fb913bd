// The compiled program: the one object where the compiler and the interpreter meet. It holds the program
// buffer, the string table, the line table and the include-file records of one compilation; the
// interpreter owns it and the compiler writes it only through its emitter (emitter.h).
//
// The format on this platform: every operand keeps its 4-byte width, but jump targets and line positions
// are byte offsets from the start of the program buffer, and variable references are a table tag in the
// top byte with an index below. Operands are read and written with memcpy (unaligned, little-endian).
#pragma once

#include "engine/byteorder.h"
#include "engine/checks.h"
#include "engine/engine_limits.h"
#include "engine/opcodes.h"

#include <QString>

#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// A position in a compiled program: a byte offset from the start of the program buffer. The program
// counter of the compiler (where it writes) and of the interpreter (where it reads), and the form of
// jump targets, line-table entries and return-stack entries.
using PC_P = uint32_t;

// Tables that a 4-byte variable reference can name.
enum VarTable : uint8_t {
    VT_BUFFERS = 0,       // buffers[index]
    VT_ALIAS_BUFFERS = 1, // alias_buffers[index]
    VT_SYSTEM = 2,        // one of the engine's own doubles (SystemVar)
};

// The engine's own doubles that assignments and the macro machinery address like variables.
enum SystemVar : uint32_t {
    SV_MBRES = 0,        // i_mbres: the result of a function macro
    SV_ZDD_CURS = 1,     // zdd_curs_val
    SV_ZDD_GFRQ = 2,     // zdd_globfreq
    SV_COUNT = 3,
};

constexpr uint32_t make_varref(VarTable table, uint32_t index)
{
    return (uint32_t(table) << 24) | (index & 0xFFFFFF);
}

// A reference to one of the numbered variables: the table tag VT_BUFFERS is zero, so one unsigned
// comparison tests the tag and the index together.
static_assert(VT_BUFFERS == 0);
constexpr bool is_numbered_variable(uint32_t ref)
{
    return ref < uint32_t(NUM_BUFFERS);
}

// The address of the double a reference names, or nullptr for a reference that names nothing.
double *varref_address(uint32_t ref);

// One include file of a compiled script: its name as written, where its text begins in the expanded
// text, the length of its INCLUDE line, its number of line feeds and the 1-based expanded line of its
// first line.
struct SUBFILE {
    QString sfile;
    int32_t location = 0;
    int32_t length = 0;
    int32_t lines = 0;
    int32_t startline = 0;
};
constexpr int NUM_SUBFILES = 32;

// The include files of one compilation, their count, and the sum of their lines. The runtime error
// report and the compile error report read them to name the file and the line within it.
struct IncludeFiles {
    SUBFILE subfiles[NUM_SUBFILES];
    int32_t subfnum = 0;
    int32_t offsetlines = 0;

    // The include file whose lines hold the 1-based expanded line, or none.
    const SUBFILE *file_of(int32_t line1) const
    {
        for (int32_t k = 0; k < subfnum && k < NUM_SUBFILES; ++k)
            if (subfiles[k].startline <= line1 && line1 < subfiles[k].startline + subfiles[k].lines)
                return &subfiles[k];
        return nullptr;
    }
    // The main file's line of a 1-based expanded line that lies in no include file: only the include
    // files pasted above it shift it (taking off every include file's lines gave lines in front of the
    // script, even negative ones).
    int32_t main_line(int32_t line1) const
    {
        int32_t line = line1;
        for (int32_t k = 0; k < subfnum && k < NUM_SUBFILES; ++k)
            if (subfiles[k].startline <= line1)
                line -= subfiles[k].lines;
        return line;
    }
};

// The string table of a compiled program: NUM_STRINGS entries; entry 0 is the empty string, a released
// or never written entry a null QString ("none"). Only the entries up to the highest one written exist,
// so a program with few string constants touches little memory when it is made and released; the room
// for all of them is reserved at once, so an entry stays where it is while others are written.
class StringTable {
public:
    StringTable() { entries_.reserve(NUM_STRINGS); }
    // Entry i (none at or beyond NUM_STRINGS).
    const QString &operator[](size_t i) const { return i < entries_.size() ? entries_[i] : none(); }
    // Entry i (below NUM_STRINGS) for writing.
    QString &operator[](size_t i)
    {
        KOLV_ASSERT(i < NUM_STRINGS);
        if (i >= entries_.size())
            entries_.resize(i + 1);
        return entries_[i];
    }
    // Every entry becomes none.
    void clear() { entries_.clear(); }
    // The entries up to the highest one written; every entry behind them is none.
    std::vector<QString>::const_iterator begin() const { return entries_.begin(); }
    std::vector<QString>::const_iterator end() const { return entries_.end(); }

private:
    static const QString &none()
    {
        static const QString n;
        return n;
    }
    std::vector<QString> entries_;
};

struct Program {
    // calloc: a buffer this size comes as fresh zero pages the system maps only when a page is first
    // written, so a short script touches a few pages of it instead of writing a megabyte of zeros at
    // every start (each first touch of a page is a page fault, the largest cost of a short run's start).
    Program() : pbuff(static_cast<uint8_t *>(std::calloc(PBUFF_SIZE, 1)))
    {
        if (!pbuff)
            throw std::bad_alloc();
        strings[0] = QStringLiteral("");
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // The program buffer: PBUFF_SIZE bytes, zero at creation. The program starts at its first byte and
    // ends at the end marker.
    struct FreeBuffer {
        void operator()(uint8_t *p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], FreeBuffer> pbuff;
    // The string table: entry 0 is the empty string; a released entry is a null QString ("none").
    StringTable strings;
    // The line table: line_list[i] is the program position where the code of line i (0-based, include
    // files pasted in) begins. It grows with the script: no line is left out. The interpreter reads it
    // only to find the line of a runtime error.
    std::vector<PC_P> line_list;
    IncludeFiles includes;
    // Every 16-bit word below OPCODE_COUNT that the compiler wrote as a code or a 16-bit operand, code
    // taken back by a failed trial included: a superset of the operation codes the program holds. Front
    // doors ask it which subsystems a script can reach before they set up what those need.
    std::bitset<OPCODE_COUNT> words_written;
};
