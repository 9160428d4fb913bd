// Builds compiled programs by hand, straight into an interpreter's program (buffer, string table and line
// table), for tests that run statements without the compiler.
//
//     ProgramBuilder b(ex);
//     b.line().code(I_TICKS).num(5);          // line 1: TICKS 5
//     b.line().code(I_CHAIN).str("next.tcl").num(0);
//     b.end();
//     ex.tcl_execute(0);
#pragma once

#include "engine/TCL_EXECUTE.h"

#include <QString>

#include <stdexcept>

class ProgramBuilder {
public:
    explicit ProgramBuilder(TCL_EXECUTE &ex, PC_P start = 0) : ex(&ex), pc(start) {}

    // Raw words.
    ProgramBuilder &code(uint16_t c) { return u16(c); }
    ProgramBuilder &u16(uint16_t v)
    {
        room(2);
        store_u16(ex->program.pbuff.get() + pc, v);
        pc += 2;
        return *this;
    }
    ProgramBuilder &u32(uint32_t v)
    {
        room(4);
        store_u32(ex->program.pbuff.get() + pc, v);
        pc += 4;
        return *this;
    }
    ProgramBuilder &f64(double v)
    {
        room(8);
        store_f64(ex->program.pbuff.get() + pc, v);
        pc += 8;
        return *this;
    }

    // Operands.
    ProgramBuilder &num(double v) { return code(I_IMMD).f64(v); } // a literal number
    ProgramBuilder &var(uint32_t ref) { return u32(ref); }        // a 4-byte variable reference
    ProgramBuilder &buff(int n) { return var(make_varref(VT_BUFFERS, uint32_t(n - 1))); } // BUFFn, 1-based
    ProgramBuilder &target(PC_P t) { return u32(t); }             // a jump target
    // A string literal: the text goes into the next free string-table entry (from entry 1 on: use one
    // builder per program).
    ProgramBuilder &str(const QString &s)
    {
        if (nextString >= NUM_STRINGS)
            throw std::length_error("string table full");
        ex->program.strings[nextString] = s;
        return code(I_IMMS).u16(nextString++);
    }
    ProgramBuilder &end() { return code(END_MARKER); }

    // Starts a new source line here: its line-table entry is the current position.
    ProgramBuilder &line()
    {
        ex->program.line_list.push_back(pc);
        return *this;
    }

    // A 4-byte hole for a forward jump target, filled later by patch().
    PC_P hole()
    {
        const PC_P at = pc;
        u32(0);
        return at;
    }
    void patch(PC_P at, PC_P value) { store_u32(ex->program.pbuff.get() + at, value); }

    PC_P here() const { return pc; }
    void seek(PC_P at) { pc = at; }

private:
    void room(uint32_t n) const
    {
        if (pc > PBUFF_SIZE - n)
            throw std::length_error("program buffer full");
    }

    TCL_EXECUTE *ex;
    PC_P pc;
    uint16_t nextString = 1;
};
