// Scripts run through the compiler and the interpreter with every subsystem installed, as the workbench
// and tclrun install them: the ports and the recorder state start and end clean, and each test has a
// temporary folder of its own.
#pragma once

#include "platform/ports/ports.h"
#include "recorder/topt_zd.h"
#include "shell/subsystems.h"
#include "tests/engine/compile_fixture.h"

#include <QTemporaryDir>

class RecorderScriptFixture : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        install_subsystems();
        reset_ports();
        reset_recorder_state();
        ASSERT_TRUE(tmp.isValid());
    }
    void TearDown() override
    {
        reset_ports();
        reset_recorder_state();
        ScriptFixture::TearDown();
    }
    QTemporaryDir tmp;
};
