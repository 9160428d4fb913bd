// Analysis routines with a clean process state: the engine's tables, the recorder stand-ins, the filters
// and the running-function slots reset; the headless platform installed (long routines run background
// passes); script arrays set and read as vectors. Script runs go through the real compiler and
// interpreter with the analysis statements registered.
#pragma once

#include "platform/HeadlessPlatform.h"
#include "analysis/analysis_library.h"
#include "analysis/fir.h"
#include "analysis/recorder_link.h"
#include "analysis/running_functions.h"
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/arrays.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class AnalysisFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_all();
        platform::install(&headless);
        register_analysis_extension();
    }
    void TearDown() override
    {
        ex.reset();
        platform::install(nullptr);
        reset_all();
    }
    static void reset_all()
    {
        release_all_arrays();
        engine_reset();
        recorder_link::reset();
        reset_fir_filters();
        reset_running_functions();
    }

    // Script array n (1-based) becomes v.
    static void set_array(int n, const std::vector<double> &v)
    {
        ABUFF &a = abuffers[n - 1];
        free_abuff(a);
        ASSERT_TRUE(allocate_like(a, uint32_t(v.size())) || v.empty());
        std::copy(v.begin(), v.end(), a.ADRESS);
    }
    static std::vector<double> array(int n)
    {
        const ABUFF &a = abuffers[n - 1];
        return a.ADRESS ? std::vector<double>(a.ADRESS, a.ADRESS + a.SIZE) : std::vector<double>();
    }

    // Compiles and runs a script; returns the printed text. The run's error is in ex->rterror.
    QString run(const QString &text)
    {
        ex = std::make_unique<TCL_EXECUTE>();
        TCL_COMPILER c;
        const int32_t res = c.compile(text, ex.get());
        EXPECT_EQ(res, 0) << qPrintable(text);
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
        return headless.alerts.back().title + QStringLiteral(" | ") + headless.alerts.back().text;
    }

    platform::HeadlessPlatform headless;
    std::unique_ptr<TCL_EXECUTE> ex;
};
