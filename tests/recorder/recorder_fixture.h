// The recorder link against the simulated recorder: the headless platform records alerts and sounds, the
// port layer and the recorder state start clean, and a simulator serves on a pseudo-terminal or on
// loopback TCP (the parameter of the protocol tests).
#pragma once

#include "platform/HeadlessPlatform.h"
#include "RecorderSimulator.h"
#include "engine/TCL_structs.h"
#include "platform/ports/ports.h"
#include "recorder/link/protocol.h"
#include "recorder/topt_zd.h"
#include "tests/support/PseudoTerminal.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

class RecorderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::install(&headless);
        reset_ports();
        reset_recorder_state();
        Utils::refreshSerialList(); // as the workbench does at launch
        set_card_roots([] { return QStringList(); });
        ASSERT_TRUE(tmp.isValid());
    }
    void TearDown() override
    {
        reset_ports();
        reset_recorder_state();
        set_card_roots(nullptr);
        set_local_time_source(nullptr);
        platform::install(nullptr);
    }

    // A simulator on the given link, named as port 1.
    RecorderSimulator &start(RecorderSimulator::Link link, RecorderSimConfig cfg = {})
    {
        sim = std::make_unique<RecorderSimulator>(link, std::move(cfg));
        sport1 = sim->portName();
        return *sim;
    }

    // What the simulator received, once it holds at least as many bytes as expected (it reads on its
    // own thread) or two seconds have passed.
    static QByteArray settled(const RecorderSimulator &s, const QByteArray &expected)
    {
        QElapsedTimer t;
        t.start();
        while (s.received().size() < expected.size() && t.elapsed() < 2000)
            QThread::msleep(2);
        QThread::msleep(20); // anything beyond the expected bytes shows too
        return s.received();
    }

    QString alertText(size_t i = 0) const
    {
        return i < headless.alerts.size() ? headless.alerts[i].title + " | " + headless.alerts[i].text : QString();
    }

    platform::HeadlessPlatform headless;
    std::unique_ptr<RecorderSimulator> sim;
    QTemporaryDir tmp;
};

// The protocol tests run once over each link.
class OverEachLink : public RecorderFixture, public ::testing::WithParamInterface<RecorderSimulator::Link> {
protected:
    RecorderSimulator &start(RecorderSimConfig cfg = {}) { return RecorderFixture::start(GetParam(), std::move(cfg)); }
};

inline std::string linkName(const ::testing::TestParamInfo<RecorderSimulator::Link> &info)
{
    return info.param == RecorderSimulator::Link::Pty ? "Pty" : "Tcp";
}

// A memory card as a card read saves it: the image as the recorder holds it, marked in its header as a
// raw image (bit 0 of byte 6) that still has to be sorted into a recording.
inline QByteArray rawImage(QByteArray card)
{
    card[6] = char(card[6] | 1);
    return card;
}
