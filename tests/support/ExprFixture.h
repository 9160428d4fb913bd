// Compiles one expression into a fresh interpreter and evaluates it: the compiler writes at position 0
// of the interpreter's program, the end marker follows, and the evaluator runs from position 0.
#pragma once

#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/engine_limits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

// The bytes a piece of program should hold, built in program order.
class ProgramBytes {
public:
    ProgramBytes &code(uint16_t w) { return put(&w, 2); }
    ProgramBytes &u32(uint32_t v) { return put(&v, 4); }
    ProgramBytes &lit(double v) { return code(I_IMMD).f64(v); }
    ProgramBytes &f64(double v) { return put(&v, 8); }
    ProgramBytes &var(uint16_t w, uint32_t ref) { return code(w).u32(ref); }
    // BUFFn as an operand.
    ProgramBytes &b(uint32_t n) { return var(I_BUFF_A, make_varref(VT_BUFFERS, n - 1)); }
    const std::vector<uint8_t> &bytes() const { return data; }

private:
    ProgramBytes &put(const void *p, size_t n)
    {
        const auto *b = static_cast<const uint8_t *>(p);
        data.insert(data.end(), b, b + n);
        return *this;
    }
    std::vector<uint8_t> data;
};

class ExprFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine_reset();
        g_error = NO_CMP_ERROR;
        brackets = 0;
        bfpos = 0;
        strcount = 1;
        ex = std::make_unique<TCL_EXECUTE>();
        c.attach(ex.get());
        c.out.rewind(0);
    }
    void TearDown() override
    {
        ex.reset();
        engine_reset();
    }

    // Compiles text as a numeric expression at the current program position and writes the end marker
    // behind it. Returns the compile error; a line that leaves a bracket open is a bracket error, as the
    // statement compiler reports it.
    uint16_t compileNum(const QString &text, uint16_t options = 0)
    {
        g_error = NO_CMP_ERROR;
        brackets = 0;
        start = c.out.pc();
        range = LineRange{0, int(text.size())};
        c.getnum(text, range, options);
        end = c.out.pc();
        c.out.emit16(END_MARKER);
        if (!g_error && brackets != 0)
            return BRACKET_ERROR;
        return g_error;
    }
    // Evaluates the program from the start of the last compiled expression.
    double evalNum()
    {
        ex->rterror = NO_RTERROR;
        ic = start;
        return ex->getnum(ic);
    }
    // Compiles and evaluates; a compile error fails the test.
    double num(const QString &text)
    {
        const uint16_t err = compileNum(text);
        EXPECT_EQ(err, NO_CMP_ERROR) << qPrintable(text) << ": " << cmperror_text(err);
        return evalNum();
    }
    std::vector<uint8_t> compiled() const
    {
        return std::vector<uint8_t>(ex->program.pbuff.get() + start, ex->program.pbuff.get() + end);
    }

    // An array with the given elements (SIZE = their count).
    static void makeArray(ABUFF &a, std::initializer_list<double> values)
    {
        delete[] a.ADRESS;
        a = ABUFF{};
        a.SIZE = uint32_t(values.size());
        a.ADRESS = a.SIZE ? new double[a.SIZE] : nullptr;
        std::copy(values.begin(), values.end(), a.ADRESS);
    }

    std::unique_ptr<TCL_EXECUTE> ex;
    TCL_COMPILER c;
    LineRange range;
    PC_P start = 0, end = 0, ic = 0;
};
