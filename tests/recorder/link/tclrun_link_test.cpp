// The recorder link as a user meets it: tclrun, started as its own program, runs a script that names a
// pseudo-terminal as its port, with the project's simulated recorder (or a test-held terminal) on the far
// side. Nothing in this process opens the port list for the script: the run must build it itself.
#include "recorder_fixture.h"
#include "loopback_socket.h"
#include "tests/support/Tclrun.h"
#include "tests/support/TestPaths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <thread>

namespace {

const QString recsim_path = testpaths::binaryPath(QStringLiteral("/bin/recsim"));

using tclrun_support::RunResult;
using tclrun_support::Tclrun;

class TclrunLink : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

    RunResult run(const QString &script) { return Tclrun(tmp).run(script); }
    QByteArray file(const QString &name) const
    {
        QFile f(tmp.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The card read alone.
    static QString cardScript(const QString &port)
    {
        return QStringLiteral("NFORMAT = 1.0\n"
                              "SET SPORT \"%1\", 4, 0\n"
                              "RCARD \"card.raw\", 7\n"
                              "PRINT b7, \"\\n\"\n")
            .arg(port);
    }
    // Start, stop and card read of a recorder on port 1 named by the script.
    static QString recorderScript(const QString &port)
    {
        return QStringLiteral("NFORMAT = 1.0\n"
                              "SET SPORT \"%1\", 4, 0\n"
                              "START REC \"\", 0\n"
                              "PRINT ZDDRC, \"\\n\"\n"
                              "STOP REC\n"
                              "PRINT ZDDRC, \"\\n\"\n"
                              "RCARD \"card.raw\", 7\n"
                              "PRINT b7, \"\\n\"\n")
            .arg(port);
    }
    QTemporaryDir tmp;
};

TEST_F(TclrunLink, RecorderOnAPseudoTerminalStartsStopsAndGivesItsCard)
{
    RecorderSimConfig cfg;
    cfg.card = RecorderSimulator::makeCard(3000);
    RecorderSimulator sim(RecorderSimulator::Link::Pty, cfg);
    const RunResult r = run(recorderScript(sim.portName()));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("0\n0\n3000\n")) << qPrintable(r.err);
    const QList<QByteArray> commands = sim.commands();
    EXPECT_TRUE(commands.contains("YO"));
    EXPECT_TRUE(commands.contains("#"));
    EXPECT_TRUE(commands.contains("X00000000"));
    EXPECT_EQ(sim.recordingStatus(), 0);
    EXPECT_EQ(file(QStringLiteral("card.raw")), rawImage(cfg.card));
}

// A script's CHAIN goes on with the recorder it named: the chained part records from the same port
// without naming it again (tclrun has no port of its own to fall back on).
TEST_F(TclrunLink, AChainedScriptTalksToTheRecorderTheFirstPartNamed)
{
    RecorderSimConfig cfg;
    cfg.card = RecorderSimulator::makeCard(1024);
    RecorderSimulator sim(RecorderSimulator::Link::Pty, cfg);
    QFile part2(tmp.filePath(QStringLiteral("part2.tcl")));
    ASSERT_TRUE(part2.open(QIODevice::WriteOnly));
    part2.write("NFORMAT = 1.0\nSTART REC \"\", 0\nPRINT ZDDRC, \"\\n\"\nSTOP REC\nPRINT ZDDRC, \"\\n\"\n");
    part2.close();
    const RunResult r = run(QStringLiteral("SET SPORT \"%1\", 4, 0\nCHAIN \"part2.tcl\"\n").arg(sim.portName()));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("0\n0\n")) << qPrintable(r.err);
    EXPECT_TRUE(sim.commands().contains("YO"));
}

// The simulator as a user starts it: its own program, which prints the terminal to name.
TEST_F(TclrunLink, TheSimulatorProgramServesTclrun)
{
    QProcess sim;
    sim.start(recsim_path, {QStringLiteral("--card"), QStringLiteral("2048")});
    ASSERT_TRUE(sim.waitForStarted(10000));
    ASSERT_TRUE(sim.waitForReadyRead(10000));
    const QString port = QString::fromLocal8Bit(sim.readLine()).trimmed();
    ASSERT_TRUE(port.startsWith(QLatin1String("/dev/pts/"))) << qPrintable(port);
    const RunResult r = run(recorderScript(port));
    sim.closeWriteChannel();
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("0\n0\n2048\n")) << qPrintable(r.err);
    EXPECT_EQ(file(QStringLiteral("card.raw")).size(), 2048);
    // The bytes it received, as hex: "YO" (59 4f) and "#" (23) among them.
    const QByteArray received = QByteArray::fromHex(sim.readAllStandardError());
    EXPECT_TRUE(received.contains("YO\r")) << received.toStdString();
    EXPECT_TRUE(received.contains("#\r")) << received.toStdString();
}

// The simulator's program with its options, started as a user starts it; the address it printed.
QString start_recsim(QProcess &sim, const QStringList &options)
{
    sim.start(recsim_path, options);
    if (!sim.waitForStarted(10000) || !sim.waitForReadyRead(10000))
        return QString();
    return QString::fromLocal8Bit(sim.readLine()).trimmed();
}

// What the simulator's program received, once its input has ended.
QByteArray recsim_received(QProcess &sim)
{
    sim.closeWriteChannel();
    if (!sim.waitForFinished(10000))
        return QByteArray();
    return QByteArray::fromHex(sim.readAllStandardError());
}

// STOP REC closes port 1 after its "#", and the next statement's identification (ZDRSTAT) connects again
// at once: behind either kind of bridge the "#" reaches the recorder, which stops recording, as its
// status then says ("0,"). The slow bridge twice: the new connection comes first only now and then.
TEST_F(TclrunLink, StopRecThenAnIdentificationAtOnceThroughEachBridge)
{
    const struct {
        QStringList options;
        int runs;
    } cases[] = {
        {{QStringLiteral("--short-texts"), QStringLiteral("--relay-cr"), QStringLiteral("200")}, 1},
        {{QStringLiteral("--nul-texts"), QStringLiteral("--relay-hold"), QStringLiteral("450")}, 2},
    };
    for (const auto &[options, runs] : cases) {
        SCOPED_TRACE(options.join(u' ').toStdString());
        for (int n = 1; n <= runs; ++n) {
            SCOPED_TRACE(testing::Message() << "run " << n);
            QProcess sim;
            const QString port = start_recsim(sim, QStringList{QStringLiteral("--tcp")} + options);
            ASSERT_TRUE(port.startsWith(QLatin1String("@127.0.0.1:"))) << qPrintable(port);
            const RunResult r = run(QStringLiteral("NFORMAT = 1.0\n"
                                                   "SET SPORT \"%1\", 4, 0\n"
                                                   "START REC \"\", 0\n"
                                                   "PRINT ZDDRC, \"\\n\"\n"
                                                   "STOP REC\n"
                                                   "PRINT ZDDRC, \"\\n\", ZDRSTAT, \"\\n\"\n")
                                        .arg(port));
            const QByteArray received = recsim_received(sim);
            EXPECT_EQ(r.status, 0) << qPrintable(r.err);
            EXPECT_EQ(r.out, QStringLiteral("0\n0\n0,S1,S2,S3,S4,S5,S6,S7,S8\n")) << qPrintable(r.err);
            EXPECT_TRUE(received.contains("#\r")) << "the stop did not reach the recorder: " << received.toStdString();
        }
    }
}

// With a relay, --port is the address of the relay, the one a user names: a plain connection to it meets
// the relay's timing (a battery text's fill held 300 ms after its line end), not the simulator behind it.
TEST_F(TclrunLink, WithARelayThePortIsTheRelays)
{
    QString address;
    const int probe = listen_on_loopback(0, address);
    ASSERT_GE(probe, 0);
    ::close(probe);
    const QString number = address.mid(address.lastIndexOf(u':') + 1);
    QProcess sim;
    const QString port = start_recsim(sim, {QStringLiteral("--tcp"), QStringLiteral("--port"), number,
                                            QStringLiteral("--relay-hold"), QStringLiteral("300")});
    ASSERT_EQ(port, QStringLiteral("@127.0.0.1:") + number);
    const int fd = connect_to_loopback(number.toInt());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "%08\r", 4), 4);
    QByteArray reply;
    QElapsedTimer t;
    t.start();
    qint64 lineEndAt = -1;
    while (reply.size() < 32 && t.elapsed() < 5000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) == 1) {
            char buf[64];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            reply.append(buf, n);
        }
        if (lineEndAt < 0 && reply.contains('\n'))
            lineEndAt = t.elapsed();
    }
    const qint64 wholeAt = t.elapsed();
    ::close(fd);
    recsim_received(sim);
    ASSERT_EQ(reply.size(), 32) << reply.toStdString();
    EXPECT_TRUE(reply.startsWith("4.12V\r\n")) << reply.toStdString();
    ASSERT_GE(lineEndAt, 0);
    EXPECT_GE(wholeAt - lineEndAt, 200) << "the fill came with its line end: no relay in front";
}

// Cards the read must not trust: each ends with its code in the variable and no file.
TEST_F(TclrunLink, DamagedCardsEndWithTheirCodeAndNoFile)
{
    struct Case {
        const char *what;
        int badBlock;
        int badTimes;
        int64_t claim; // -1: the true length
        int expected;
    } cases[] = {
        {"a header claiming 4 GiB on a 1 MB card", -1, -1, 0xFFFFFF00LL, -4},
        {"a block whose sum stays wrong", 5, -1, -1, CARD_READ_BAD_SUM},
        {"the header block's sum stays wrong", 0, -1, -1, CARD_READ_BAD_SUM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(tmp.filePath(QStringLiteral("card.raw")));
        RecorderSimConfig cfg;
        cfg.card = RecorderSimulator::makeCard(4000);
        if (c.claim >= 0)
            RecorderSimulator::setClaimedLength(cfg.card, uint32_t(c.claim));
        cfg.badSumBlock = c.badBlock;
        cfg.badSumTimes = c.badTimes;
        RecorderSimulator sim(RecorderSimulator::Link::Pty, cfg);
        // A read that believed the claimed length would run for hours: finish() gives the run a minute.
        const RunResult r = run(cardScript(sim.portName()));
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(r.out, QStringLiteral("%1\n").arg(c.expected)) << qPrintable(r.err);
        EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("card.raw"))));
    }
}

// A block damaged once on the line is asked for again, and the card arrives whole.
TEST_F(TclrunLink, ABlockDamagedOnceIsReadAgain)
{
    RecorderSimConfig cfg;
    cfg.card = RecorderSimulator::makeCard(4000);
    cfg.badSumBlock = 6;
    cfg.badSumTimes = CARD_BLOCK_ATTEMPTS - 1;
    RecorderSimulator sim(RecorderSimulator::Link::Pty, cfg);
    const RunResult r = run(cardScript(sim.portName()));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("4000\n")) << qPrintable(r.err);
    EXPECT_EQ(file(QStringLiteral("card.raw")), rawImage(cfg.card));
    EXPECT_EQ(sim.commands().count("X00000600"), CARD_BLOCK_ATTEMPTS - 1) << "asked again from the bad block";
}

// A recorder killed while it stores the definition (after its last line), or as it takes the start
// command, has started no recording the script could count on, and the run goes on. START REC tells what
// happened: a definition that did not reach the recorder (4) when its link went during the upload, a
// recorder that does not answer (1, as STOP REC does) when it went as it took the start.
TEST_F(TclrunLink, ARecorderLostDuringTheStartIsNoStart)
{
    const QString def = tmp.filePath(QStringLiteral("d.def"));
    {
        QFile f(def);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SA\rR: $0300\rC01 ECG    mV   $00 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\rSE\r");
    }
    struct Case {
        const char *what;
        QByteArray dieAfter;
        RecorderSimulator::Link link;
        int zddrc;
    } cases[] = {
        {"killed in the upload's closing wait, terminal", "SE", RecorderSimulator::Link::Pty, 4},
        {"killed in the upload's closing wait, TCP", "SE", RecorderSimulator::Link::Tcp, 4},
        {"killed as it takes YO, terminal", "YO", RecorderSimulator::Link::Pty, 1},
        {"killed as it takes YO, TCP", "YO", RecorderSimulator::Link::Tcp, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecorderSimConfig cfg;
        cfg.dieAfter = c.dieAfter;
        RecorderSimulator sim(c.link, cfg);
        const RunResult r = run(QStringLiteral("NFORMAT = 1.0\n"
                                               "SET SPORT \"%1\", 4, 0\n"
                                               "START REC \"%2\", 0\n"
                                               "PRINT ZDDRC, \"\\n\"\n"
                                               "PRINT \"went on\\n\"\n")
                                    .arg(sim.portName(), def));
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(r.out, QStringLiteral("%1\nwent on\n").arg(c.zddrc)) << qPrintable(r.err);
        EXPECT_TRUE(sim.commands().contains(c.dieAfter));
    }
}

// A card read whose recorder freezes in the middle of its card and is then killed ends at once with the
// broken-off code and no file, rather than waiting out the block's time-out.
TEST_F(TclrunLink, ACardReadFromAKilledRecorderEndsAtOnce)
{
    for (const RecorderSimulator::Link link : {RecorderSimulator::Link::Pty, RecorderSimulator::Link::Tcp}) {
        SCOPED_TRACE(link == RecorderSimulator::Link::Pty ? "terminal" : "TCP");
        QFile::remove(tmp.filePath(QStringLiteral("card.raw")));
        RecorderSimConfig cfg;
        cfg.card = RecorderSimulator::makeCard(4000);
        cfg.cardBlocksBeforeSilence = 3;
        RecorderSimulator sim(link, cfg);
        Tclrun tclrun(tmp);
        tclrun.start(cardScript(sim.portName()));
        QElapsedTimer t;
        t.start();
        while (sim.acknowledgements() < 3 && t.elapsed() < 30000)
            QThread::msleep(2);
        ASSERT_EQ(sim.acknowledgements(), 3);
        sim.kill();
        t.restart();
        const RunResult r = tclrun.finish();
        const qint64 afterKill = t.elapsed();
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(r.out, QStringLiteral("%1\n").arg(CARD_READ_BROKEN_OFF)) << qPrintable(r.err);
        EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("card.raw"))));
        // The block's own time-out is five seconds.
        EXPECT_LT(afterKill, CARD_BLOCK_TIMEOUT_MS / 2) << "the read waited for a recorder that was gone";
    }
}

// A TCP address without a port number takes the baud operand as its port: SET SPORT for the recorder
// on port 1, SOPEN2 for port 2.
// LOAD DEF with bit 0 and no recorder to take the definition: tclrun has no user to answer the retry
// alert, so it takes "Exit" and the run ends with the input/output error, once, whether the port does
// not open or opens and stays silent. The alert names the port it asked, as the recorder's other alerts do.
TEST_F(TclrunLink, LoadDefWithNoRecorderEndsAtTheFirstRetryAlert)
{
    QFile def(tmp.filePath(QStringLiteral("recording.def")));
    ASSERT_TRUE(def.open(QIODevice::WriteOnly));
    def.write("SA\rN: test\rR: $0300\rF: $00 $10\rC01 ECG    mV   $00 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\rSE\r");
    def.close();
    RecorderSimConfig silent;
    silent.silent = true;
    RecorderSimulator quiet(RecorderSimulator::Link::Pty, silent);
    const struct {
        const char *what;
        QString port;
    } cases[] = {
        {"a port that does not open", tmp.filePath(QStringLiteral("no-such-port"))},
        {"a port whose recorder is silent", quiet.portName()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run(QStringLiteral("SET SPORT \"%1\", 4, 0\nLOAD DEF \"recording.def\", 1\n"
                                               "PRINT \"after\\n\"\n")
                                    .arg(c.port));
        EXPECT_EQ(r.status, 2) << qPrintable(r.err);
        EXPECT_EQ(r.err.count(QStringLiteral("ALERT Recoder does not respond | Retry ?\rPort: %1").arg(c.port)), 1)
            << qPrintable(r.err.left(2000));
        EXPECT_TRUE(r.err.contains(QStringLiteral("| Input Output error"))) << qPrintable(r.err.left(2000));
        EXPECT_FALSE(r.out.contains(QStringLiteral("after")));
    }
}

TEST_F(TclrunLink, ATcpAddressTakesItsPortFromTheBaudOperand)
{
    RecorderSimulator sim(RecorderSimulator::Link::Tcp);
    const QString name = sim.portName(); // "@127.0.0.1:port"
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    ASSERT_GT(colon, 0) << qPrintable(name);
    const QString address = name.left(colon), port = name.mid(colon + 1);
    RunResult r = run(QStringLiteral("NFORMAT = 1.0\n"
                                     "SET SPORT \"%1\", %2, 0\n"
                                     "START REC \"\", 0\n"
                                     "PRINT ZDDRC, \"\\n\"\n"
                                     "STOP REC\n"
                                     "PRINT ZDDRC, \"\\n\"\n")
                          .arg(address, port));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("0\n0\n")) << qPrintable(r.err);
    EXPECT_TRUE(sim.commands().contains("YO"));
    sim.clearLog();
    r = run(QStringLiteral("SOPEN2 \"%1\", %2\nSWRITE2 \"port two\", 0\nSCLOSE2\n").arg(address, port));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    QElapsedTimer t;
    t.start();
    while (!sim.received().contains("port two") && t.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_EQ(sim.received(), QByteArray("port two"));
}

// Port 2 on a terminal the test holds: the script's sentence arrives, the far end's line comes back.
TEST_F(TclrunLink, SecondPortWritesAndReadsAPseudoTerminal)
{
    Pty pty;
    ASSERT_FALSE(pty.name.isEmpty());
    Tclrun tclrun(tmp);
    tclrun.start(QStringLiteral("SOPEN2 \"%1\", 4\n"
                                "SWRITE2 \"GPGGA\", 1\n"
                                "SWRITEN2 \"xyz\", 2\n"
                                "SREAD2 s1\n"
                                "PRINT \"got \", s1, \"\\n\"\n"
                                "SCLOSE2\n")
                     .arg(pty.name));
    const QByteArray expected = "$GPGGA*56\r\nxy";
    // tclrun takes a while to start: the far end waits up to half a minute for the bytes.
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (got.size() < expected.size() && t.elapsed() < 30000)
        got += pty.take(int(expected.size() - got.size()));
    EXPECT_EQ(got, expected);
    pty.send("pong\r");
    const RunResult r = tclrun.finish();
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("got pong\n"));
}

// SREAD2 takes a plain string variable and nothing else: a literal, one character of a variable and any
// longer expression end the run with the parameter error at that line, also when the expression begins
// with the variable (it would name no place for the line). Without an open port the variable is emptied.
TEST_F(TclrunLink, SecondPortReadNeedsAPlainStringVariable)
{
    {
        const RunResult r = run(QStringLiteral("s1 = \"old\"\nSREAD2 s1\nPRINT \"[\", s1, \"]\\n\"\n"));
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(r.out, QStringLiteral("[]\n"));
    }
    for (const char *argument : {"s1 + \"x\"", "s1+s2", "\"x\" + s1", "\"x\"", "s1[1]"}) {
        SCOPED_TRACE(argument);
        const RunResult r = run(QStringLiteral("s1 = \"old\"\nSREAD2 %1\nPRINT \"not reached\\n\"\n")
                                    .arg(QString::fromLatin1(argument)));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, QString());
        EXPECT_TRUE(r.err.contains(QStringLiteral("near line: 2! | Parameter error"))) << qPrintable(r.err);
    }
}

} // namespace
