// Whole scripts through the compiler and the interpreter, with the headless platform recording every
// alert and printed text.
#pragma once

#include "platform/HeadlessPlatform.h"
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"

#include <gtest/gtest.h>

#include <memory>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine_reset();
        platform::install(&headless);
        ex = std::make_unique<TCL_EXECUTE>();
    }
    void TearDown() override
    {
        ex.reset();
        platform::install(nullptr);
        engine_reset();
    }

    // Compiles text into a fresh interpreter; returns the compile result.
    int32_t compile(const QString &text)
    {
        ex = std::make_unique<TCL_EXECUTE>();
        ex->homepath = home;
        TCL_COMPILER c;
        return c.compile(text, ex.get());
    }

    // Compiles and runs text; returns what was printed. A compile error fails the test.
    QString run(const QString &text)
    {
        const int32_t res = compile(text);
        EXPECT_EQ(res, 0) << qPrintable(text) << "\n" << qPrintable(lastAlert());
        if (res != 0)
            return QString();
        headless.printed.clear();
        ex->tcl_execute(0);
        return headless.printed;
    }

    QString lastAlert() const
    {
        if (headless.alerts.empty())
            return QString();
        const auto &a = headless.alerts.back();
        return a.title + QStringLiteral(" | ") + a.text;
    }

    platform::HeadlessPlatform headless;
    std::unique_ptr<TCL_EXECUTE> ex;
    QString home;
};
