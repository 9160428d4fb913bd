// A fresh compiler and interpreter for string-expression and assignment tests: compile a piece of a
// source line with one compiler routine, then read the program back or run it.
#pragma once

#include "TCL_COMPILER.h"
#include "TCL_EXECUTE.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class StrFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine_reset();
        ex = std::make_unique<TCL_EXECUTE>();
        cmp = std::make_unique<TCL_COMPILER>();
        cmp->tcle = ex.get();
        cmp->pc = 0;
        g_error = 0;
        strcount = 1;
        brackets = 0;
        bfpos = 0;
    }
    void TearDown() override { engine_reset(); }

    // Compiles text as a string expression; returns g_error. `end` receives the read position after it.
    uint16_t compileStr(const QString &text, int *end = nullptr)
    {
        line = text;
        LineRange r{0, int(text.size())};
        cmp->getstr(line, r);
        if (end)
            *end = r.location;
        return g_error;
    }

    // Compiles text and evaluates it; a compile error fails the test.
    QString evalStr(const QString &text)
    {
        EXPECT_EQ(compileStr(text), 0) << qPrintable(text);
        cmp->emit16(END_MARKER);
        PC_P ic = 0;
        return ex->getstr(ic);
    }

    // The 16-bit words written so far.
    std::vector<uint16_t> words() const
    {
        std::vector<uint16_t> w;
        for (PC_P p = 0; p + 1 < cmp->pc; p += 2)
            w.push_back(load_u16(ex->pbuff.get() + p));
        return w;
    }

    // Appends the end marker and runs what was compiled; returns rterror.
    uint16_t run()
    {
        cmp->emit16(END_MARKER);
        ex->tcl_execute(0);
        return ex->rterror;
    }

    QString line;
    std::unique_ptr<TCL_EXECUTE> ex;
    std::unique_ptr<TCL_COMPILER> cmp;
};
