// String-expression and assignment tests on the expression fixture: compile a piece of a source line
// with one compiler routine into a fresh interpreter, then read the program back or run it.
#pragma once

#include "tests/support/ExprFixture.h"

#include <vector>

class StrFixture : public ExprFixture {
protected:
    // Tests call this again between the rows of a table: every row starts with a fresh compiler too
    // (empty alias and macro tables).
    void SetUp() override
    {
        ExprFixture::SetUp();
        c = TCL_COMPILER();
        c.attach(ex.get());
        cmp = &c;
    }

    // Compiles text as a string expression; returns g_error. `endpos` receives the read position after it.
    uint16_t compileStr(const QString &text, int *endpos = nullptr)
    {
        g_error = NO_CMP_ERROR;
        brackets = 0;
        start = c.out.pc();
        line = text;
        LineRange r{0, int(text.size())};
        c.getstr(line, r);
        end = c.out.pc();
        if (endpos)
            *endpos = r.location;
        // A line that leaves a bracket open is a bracket error, as the statement compiler reports it.
        if (!g_error && brackets != 0)
            return BRACKET_ERROR;
        return g_error;
    }

    // Compiles text and evaluates it; a compile error fails the test.
    QString evalStr(const QString &text)
    {
        EXPECT_EQ(compileStr(text), 0) << qPrintable(text);
        c.out.emit16(END_MARKER);
        ex->rterror = NO_RTERROR;
        ic = start;
        return ex->getstr(ic);
    }

    // The 16-bit words written so far.
    std::vector<uint16_t> words() const
    {
        std::vector<uint16_t> w;
        for (PC_P p = 0; p + 1 < c.out.pc(); p += 2)
            w.push_back(load_u16(ex->program.pbuff.get() + p));
        return w;
    }

    // Appends the end marker and runs what was compiled; returns rterror.
    uint16_t run()
    {
        c.out.emit16(END_MARKER);
        ex->tcl_execute(0);
        return ex->rterror;
    }

    QString line;
    TCL_COMPILER *cmp = nullptr; // the fixture's compiler, under a name that table rows do not shadow
};
