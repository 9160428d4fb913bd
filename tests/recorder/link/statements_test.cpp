// The recorder statements and values through the compiler and the interpreter, against the simulated
// recorder: SET SPORT, START REC, STOP REC, RCARD, ZDDRC, RECSTAT, ZDRSTAT, SCHECK, CHANPS, CPARS, AIND.
#include "RecorderSimulator.h"
#include "engine/arrays.h"
#include "platform/ports/ports.h"
#include "recorder/link/protocol.h"
#include "recorder/topt_zd.h"
#include "shell/subsystems.h"
#include "tests/engine/compile_fixture.h"
#include "recorder_script_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class RecorderStatements : public RecorderScriptFixture, public ::testing::WithParamInterface<RecorderSimulator::Link> {
protected:
    void SetUp() override
    {
        RecorderScriptFixture::SetUp();
        set_card_roots([] { return QStringList(); });
    }
    void TearDown() override
    {
        RecorderScriptFixture::TearDown();
        set_card_roots(nullptr);
    }
    QString runOk(const QString &text)
    {
        const QString out = run(text);
        EXPECT_EQ(ex->rterror, NO_RTERROR) << qPrintable(text);
        return out;
    }
    static QByteArray settled(const RecorderSimulator &s, const QByteArray &expected)
    {
        QElapsedTimer t;
        t.start();
        while (s.received().size() < expected.size() && t.elapsed() < 2000)
            QThread::msleep(2);
        QThread::msleep(20);
        return s.received();
    }
};

const QByteArray IDENT = "VS\r%00\r%13\r%08\r%09\r";

// The script's port and rate are the run's: the user's choice of port 1 stands again after it.
TEST_P(RecorderStatements, RecordingStartAndStopFromAScript)
{
    RecorderSimulator sim(GetParam());
    sport1 = tmp.filePath("chosen");
    maxbaud = 2;
    const QString out = runOk(QStringLiteral("NFORMAT = 1.0\n"
                                             "SET SPORT \"%1\", 4, 0\n"
                                             "START REC \"\", 1\n"
                                             "PRINT ZDDRC, \" \", RECSTAT, \"\\n\"\n"
                                             "START REC \"\", 0\n"
                                             "PRINT ZDDRC, \" \", RECSTAT, \"\\n\"\n"
                                             "STOP REC\n"
                                             "PRINT ZDDRC, \"\\n\"\nEND\n")
                                  .arg(sim.portName()));
    // The second start finds the recorder recording: 2.
    EXPECT_EQ(out, QStringLiteral("0 0\n2 1\n0\n"));
    EXPECT_EQ(sport1, tmp.filePath("chosen"));
    EXPECT_EQ(maxbaud, 2);
    EXPECT_EQ(Utils::recorderPort(), tmp.filePath("chosen"));
    EXPECT_EQ(Utils::recorderBaud(), 2);
    const QByteArray expected = IDENT + "%9401\r%9023\rYA\r" + IDENT + IDENT + "#\r";
    EXPECT_EQ(settled(sim, expected), expected);
    EXPECT_EQ(spath1, nullptr);
}

TEST_P(RecorderStatements, StartWithADefinitionAndStatus)
{
    RecorderSimConfig cfg;
    cfg.statusLines = {"1", "2", "3", "4", "5", "6", "7", "8"};
    RecorderSimulator sim(GetParam(), cfg);
    QFile f(tmp.filePath("d.def"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("SA\rR: $0300\r");
    f.close();
    const QString out = runOk(QStringLiteral("NFORMAT = 1.0\nSET SPORT \"%1\", 0, 0\nSTART REC \"%2\", 0\n"
                                             "PRINT ZDDRC, \" \", ZDRSTAT, \"\\n\"\nEND\n")
                                  .arg(sim.portName(), tmp.filePath("d.def")));
    EXPECT_EQ(out, QStringLiteral("0 1,1,2,3,4,5,6,7,8\n"));
    EXPECT_TRUE(settled(sim, IDENT).contains("SA\rR: $0300\r%9401\r%9023\rYO\r"));
    // The run's end closed port 1, which stayed open after the start.
    EXPECT_EQ(spath1, nullptr);
}

TEST_P(RecorderStatements, SilentRecorderReportsThroughZddrc)
{
    RecorderSimConfig cfg;
    cfg.silent = true;
    RecorderSimulator sim(GetParam(), cfg);
    EXPECT_EQ(runOk(QStringLiteral("NFORMAT = 1.0\nSET SPORT \"%1\", 0, 0\nSTART REC \"\", 0\nPRINT ZDDRC\nEND\n")
                        .arg(sim.portName())),
              QStringLiteral("1"));
    EXPECT_TRUE(headless.alerts.empty());
}

TEST_P(RecorderStatements, CardIntoAFile)
{
    RecorderSimConfig cfg;
    cfg.card = RecorderSimulator::makeCard(1500);
    RecorderSimulator sim(GetParam(), cfg);
    const QString dest = tmp.filePath("card.zdd");
    EXPECT_EQ(runOk(QStringLiteral("NFORMAT = 1.0\nSET SPORT \"%1\", 0, 0\nRCARD \"%2\", 7, \"ignored\"\nPRINT b7\nEND\n")
                        .arg(sim.portName(), dest)),
              QStringLiteral("1500"));
    QFile f(dest);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray expected = cfg.card;
    expected[6] = char(expected[6] | 1);
    EXPECT_EQ(f.readAll(), expected);
}

constexpr uint32_t STOP_CHORD = platform::MOD_SHIFT | platform::MOD_OPTION | platform::MOD_COMMAND;

// The stop chord goes down once the simulator has received a given text: the recorder waits that sleep
// after it find it held. A sleep of the recorder's waits goes through the platform's sleep seam.
struct ChordOnReceipt {
    const RecorderSimulator *sim = nullptr;
    QByteArray trigger;
    platform::HeadlessPlatform *plat = nullptr;
    QElapsedTimer pressed; // since the chord went down
    static void sleep(double seconds, void *context)
    {
        auto *c = static_cast<ChordOnReceipt *>(context);
        if (seconds > 0)
            QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
        if (!c->pressed.isValid() && c->sim->received().contains(c->trigger)) {
            c->plat->modifiers = STOP_CHORD;
            c->pressed.start();
        }
    }
};

// The stop chord held while the recorder is being started, stopped or read ends the run inside that
// statement's waits, before anything more goes to the recorder: no recording starts after the chord,
// one going on is left going (as a stop between two statements leaves it), no card file is left, and the
// only word is the run's stop (no alert of a recorder that did not answer). The recorder waits here are
// the identification's wait for a reply (the recorder lets the first one go unanswered) and the wait after
// the definition's upload.
TEST_P(RecorderStatements, TheStopChordEndsTheRunInsideTheRecorderWaits)
{
    QFile def(tmp.filePath("d.def"));
    ASSERT_TRUE(def.open(QIODevice::WriteOnly));
    def.write("SA\rR: $0300\rC01 ECG    mV   $00 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\rSE\r");
    def.close();
    struct Case {
        const char *name;
        const char *statement;
        int recording;          // the recorder's status before
        bool firstUnanswered;   // the first identification gets no reply
        QByteArray trigger;     // the chord goes down once this has been received
        QByteArray received;    // everything the recorder received (empty: see mustReceive)
        QByteArray mustReceive; // ... or what it must have received at least
    } cases[] = {
        {"START REC, identification", "START REC \"@DEF@\", 0", 0, true, "VS\r", "VS\r", {}},
        {"START REC, definition upload", "START REC \"@DEF@\", 0", 0, false, "SE\r", {}, "SA\r"},
        {"STOP REC, identification", "STOP REC", 1, true, "VS\r", "VS\r", {}},
        {"RCARD, identification", "RCARD \"@CARD@\", 7", 0, true, "VS\r", "VS\r", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecorderSimConfig cfg;
        cfg.recstatus = c.recording;
        cfg.silentCommandsUntil = c.firstUnanswered ? 1 : 0;
        cfg.card = RecorderSimulator::makeCard(3000);
        RecorderSimulator sim(GetParam(), cfg);
        headless.reset();
        ChordOnReceipt chord{&sim, c.trigger, &headless, {}};
        platform::setSleep(ChordOnReceipt::sleep, &chord);
        const QString card = tmp.filePath("card.zdd");
        const QString statement = QString::fromLatin1(c.statement)
                                      .replace(QLatin1String("@DEF@"), tmp.filePath("d.def"))
                                      .replace(QLatin1String("@CARD@"), card);
        const QString out = run(QStringLiteral("NFORMAT = 1.0\nSET SPORT \"%1\", 4, 0\nPRINT \"before\\n\"\n").arg(sim.portName()) +
                                statement + QStringLiteral("\nPRINT \"after\\n\"\nEND\n"));
        platform::setSleep(nullptr, nullptr);
        EXPECT_EQ(ex->rterror, RT_BREAK_ERROR);
        EXPECT_EQ(out, QStringLiteral("before\n")) << "the run went on after the statement";
        for (const auto &a : headless.alerts)
            EXPECT_NE(a.title, QStringLiteral("Attention!")) << qPrintable(a.text);
        const QByteArray got = settled(sim, c.received.isEmpty() ? c.mustReceive : c.received);
        if (!c.received.isEmpty()) {
            EXPECT_EQ(got, c.received);
        } else {
            EXPECT_TRUE(got.contains(c.mustReceive)) << got.toStdString();
            EXPECT_TRUE(got.contains(c.trigger)) << "the definition is sent whole";
            for (const char *start : {"%9401", "YO", "YA"})
                EXPECT_FALSE(got.contains(start)) << start << " after the chord";
        }
        EXPECT_EQ(sim.recordingStatus(), c.recording);
        EXPECT_FALSE(QFile::exists(card));
        EXPECT_EQ(spath1, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, RecorderStatements,
                         ::testing::Values(RecorderSimulator::Link::Pty, RecorderSimulator::Link::Tcp),
                         [](const auto &info) { return info.param == RecorderSimulator::Link::Pty ? "Pty" : "Tcp"; });

class RecorderValues : public RecorderStatements {};

// Two waits that last seconds hear the stop chord as the other recorder waits do: a card read whose
// recorder froze in the middle of its card (the wait for a block), and a start whose recorder's network
// port neither accepts nor refuses (the connect). The run ends within a few of the chord's tenth-of-a-second
// asks, not when the wait gives up, and without a card file.
TEST_F(RecorderValues, TheStopChordIsHeardInTheCardAndConnectWaits)
{
    {
        SCOPED_TRACE("card read, the recorder frozen after two blocks");
        RecorderSimConfig cfg;
        cfg.card = RecorderSimulator::makeCard(3000);
        cfg.cardBlocksBeforeSilence = 2;
        RecorderSimulator sim(RecorderSimulator::Link::Pty, cfg);
        ChordOnReceipt chord{&sim, QByteArray("X00000000\r\x11\x11"), &headless, {}};
        platform::setSleep(ChordOnReceipt::sleep, &chord);
        const QString card = tmp.filePath("card.zdd");
        const QString out = run(QStringLiteral("NFORMAT = 1.0\nSET SPORT \"%1\", 4, 0\nPRINT \"before\\n\"\n"
                                               "RCARD \"%2\", 7\nPRINT \"after\\n\"\nEND\n")
                                    .arg(sim.portName(), card));
        platform::setSleep(nullptr, nullptr);
        ASSERT_TRUE(chord.pressed.isValid()) << "the recorder did not freeze";
        EXPECT_LT(chord.pressed.elapsed(), 1000) << "the chord was not heard in the wait for a block";
        EXPECT_EQ(ex->rterror, RT_BREAK_ERROR);
        EXPECT_EQ(out, QStringLiteral("before\n"));
        EXPECT_FALSE(QFile::exists(card));
    }
    {
        SCOPED_TRACE("start, a network port whose connect hangs");
        // A listener whose queue is full: the next connect is neither accepted nor refused.
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listener, 0), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len), 0);
        int fillers[2];
        for (int &f : fillers) {
            f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            (void)!::connect(f, reinterpret_cast<sockaddr *>(&a), sizeof a);
            QThread::msleep(50);
        }
        // The chord is down from the third ask on: the connect's wait is the first that asks.
        headless.reset();
        headless.modifiers = STOP_CHORD;
        headless.modifierAfterReads = 2;
        QElapsedTimer t;
        t.start();
        const QString out = run(QStringLiteral("NFORMAT = 1.0\nSET SPORT \"@127.0.0.1:%1\", 4, 0\nPRINT \"before\\n\"\n"
                                               "START REC \"\", 0\nPRINT \"after\\n\"\nEND\n")
                                    .arg(ntohs(a.sin_port)));
        const qint64 took = t.elapsed();
        for (int f : fillers)
            ::close(f);
        ::close(listener);
        EXPECT_EQ(ex->rterror, RT_BREAK_ERROR);
        EXPECT_EQ(out, QStringLiteral("before\n"));
        EXPECT_LT(took, 2000) << "the connect held the run for its whole time-out";
        for (const auto &alert : headless.alerts)
            EXPECT_NE(alert.title, QStringLiteral("Attention!")) << qPrintable(alert.text);
    }
}

TEST_F(RecorderValues, CardVariableOutOfRangeAndNoRecorder)
{
    for (const char *var : {"0", "1001"}) {
        run(QStringLiteral("RCARD \"%1\", %2\nEND\n").arg(tmp.filePath("x.zdd"), QString::fromLatin1(var)));
        EXPECT_EQ(ex->rterror, RT_PARAM_ERROR) << var;
    }
    // No recorder and no card drive: -3 in the variable, no runtime error.
    sport1 = tmp.filePath("absent");
    EXPECT_EQ(runOk(QStringLiteral("NFORMAT = 1.0\nRCARD \"%1\", 1000\nPRINT b1000\nEND\n").arg(tmp.filePath("x.zdd"))),
              QStringLiteral("-3"));
}

TEST_F(RecorderValues, ChannelParametersAndArraySearch)
{
    const QString out = runOk(QStringLiteral("NFORMAT = 1.0\n"
                                             "CHANPS -3, 4, 2\nCHANPS -3, 0, 250\nCHANPS 41, 0, 100\n"
                                             "PRINT CPARS(-3, 4), \" \", CPARS(-3, 0), \" \", CPARS(2, 0), \"\\n\"\n"
                                             "SET ALEN a1, 4\na1 = 1, 5, 3, 5\n"
                                             "b1 = AIND 1, 5\nb2 = AIND 1, 5\nb3 = AIND 1, 5\nb4 = AIND 2, 5\n"
                                             "PRINT b1, \" \", b2, \" \", b3, \" \", b4, \"\\n\"\n"
                                             "END\n"));
    // Without online channels every parameter reads 0; the definition's channel 3 was changed all the same.
    EXPECT_EQ(out, QStringLiteral("0 0 0\n1 3 -1 -2\n"));
    EXPECT_EQ(olpars[2].CHN_SIZE, 0x80);
    EXPECT_FLOAT_EQ(olpars[2].CP_SHERTZ, 250.0f);
}

TEST_F(RecorderValues, PortCheck)
{
    EXPECT_EQ(runOk(QStringLiteral("NFORMAT = 1.0\nPRINT SCHECK \"%1\"\nEND\n").arg(tmp.filePath("none"))),
              QStringLiteral("0"));
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    EXPECT_EQ(runOk(QStringLiteral("NFORMAT = 1.0\nPRINT SCHECK \"%1\"\nEND\n").arg(sim.portName())),
              QStringLiteral("1"));
}

} // namespace
