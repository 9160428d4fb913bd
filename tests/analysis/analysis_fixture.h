// Analysis routines with a clean process state: the engine's tables, the recorder stand-ins, the filters,
// the running-function slots and the time-frequency analysis reset; the headless platform installed (long
// routines run background passes); script arrays set and read as vectors; a recording file for the
// stand-in recorder. Script runs (the engine's script fixture) go through the real compiler and
// interpreter with the analysis statements registered.
#pragma once

#include "platform/HeadlessPlatform.h"
#include "analysis/analysis_library.h"
#include "analysis/fir.h"
#include "analysis/ftft.h"
#include "analysis/recorder_link.h"
#include "analysis/running_functions.h"
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/arrays.h"
#include "tests/engine/compile_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class AnalysisFixture : public ScriptFixture {
protected:
    void SetUp() override
    {
        reset_all();
        ScriptFixture::SetUp();
        register_analysis_extension();
    }
    void TearDown() override
    {
        ScriptFixture::TearDown();
        reset_all();
    }
    static void reset_all()
    {
        release_all_arrays();
        engine_reset();
        recorder_link::reset();
        reset_fir_filters();
        reset_running_functions();
        ftft_reset();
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

    // A recording file in `dir`: a header of hdlen bytes, then `skip` zero words, then the words of one
    // channel big-endian; the stand-in recording names it, with that channel as channel c (1-based) and
    // cchanum = c. Returns the channel's record for the caller to finish.
    recorder_link::RecordedChannel &write_recording(const QString &dir, uint32_t hdlen, uint32_t skip,
                                                    const std::vector<uint16_t> &words, int16_t c)
    {
        const QString path = dir + QStringLiteral("/recording.zdd");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(qsizetype(hdlen + 2 * skip), '\0');
        for (uint16_t w : words)
            bytes.append(char(w >> 8)).append(char(w & 0xFF));
        f.write(bytes);
        recorder_link::LoadedRecording &r = recorder_link::recording();
        r.loadflag = true;
        r.zddpath = path;
        r.hdlen = hdlen;
        r.cchanum = c;
        recorder_link::RecordedChannel &ch = r.chpar[c - 1];
        ch.CHN_SIZE = 1;
        ch.CP_CHALEN = uint32_t(2 * words.size());
        ch.CP_FILOFF = 2 * skip;
        return ch;
    }
};
