// Online acquisition as a user meets it: tclrun runs a script against the simulated recorder (on a
// pseudo-terminal or loopback TCP), a cascade of two of them, and devices on port 2 played by the test
// through a pseudo-terminal it holds.
#include "recorder_fixture.h"
#include "LineHoldRelay.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestPaths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QtEndian>

#include <thread>

namespace {

const QString tclrun_path = testpaths::binaryPath(QStringLiteral("/bin/tclrun"));

// Three plain channels: A (scale 1), B (scale 2), C (divider 0: scale 1).
const char DEFINITION[] = "SA\rV: 0215-56-01\rN: test\rR: $0300\rF: $00 $10\rE: $0001 $0002\rT: $0003 $0004\r"
                          "C01 A      mV   $ff $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\r"
                          "C02 B      mV   $ff $01 $01 $00 $01 $00 $0002 $0000 $0001 $0000\r"
                          "C03 C      mV   $ff $01 $01 $00 $01 $00 $0001 $0000 $0000 $0000\r"
                          "C04 E      mV   $80 $01 $40 $00 $01 $00 $0001 $0000 $0001 $0000\rSE\r";

struct ScriptRun {
    int status = -1;
    QString out;
    QString err;
};

class OnlineTclrun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        QFile d(tmp.filePath(QStringLiteral("t.def")));
        ASSERT_TRUE(d.open(QIODevice::WriteOnly));
        d.write(DEFINITION);
    }
    // Runs the script, %1 standing for port 2's line, against a device on a pseudo-terminal that answers
    // the script's first byte with bytes.
    ScriptRun runWithDevice(const QString &script, const QByteArray &bytes);
    ScriptRun run(const QString &body, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        QFile f(tmp.filePath(QStringLiteral("on.tcl")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("NFORMAT = 1.1\nLOAD DEF \"%1\", 0\n").arg(tmp.filePath("t.def")).toUtf8() +
                body.toUtf8());
        f.close();
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(tclrun_path, {f.fileName()});
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // The numbers the script printed, one line each.
    static QList<double> numbers(const QString &out)
    {
        QList<double> v;
        for (const QString &s : out.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            bool ok = false;
            const double d = s.toDouble(&ok);
            if (ok)
                v << d;
        }
        return v;
    }
    QTemporaryDir tmp;
};

// Script lines that wait, a tenth of a second at a time, while any of the conditions holds, for a minute at
// most: a run waits for the frames it then checks, however slowly a busy machine delivers them. Each wait
// has labels of its own.
QString wait_while(const QStringList &conditions)
{
    static int n = 0;
    ++n;
    QString s = QStringLiteral("TIME = 0\n:wait%1\nTICKS 100\nIF TIME > 60000 GOTO :waited%1\n").arg(n);
    for (const QString &c : conditions)
        s += QStringLiteral("IF %1 GOTO :wait%2\n").arg(c).arg(n);
    return s + QStringLiteral(":waited%1\n").arg(n);
}

// The values of frame channel c form 1000 c + 7 k (mod 0x8000): every element of an array is such a value,
// and the frames follow one another in order.
void expect_frames_in_order(const QList<double> &values, int c, int scale, bool noGaps)
{
    ASSERT_FALSE(values.isEmpty());
    int64_t last = -1;
    for (double x : values) {
        const int w = int(x) / scale;
        // k from the word: the smallest k >= 0 with (1000 c + 7 k) mod 0x8000 == w.
        int64_t k = -1;
        for (int64_t t = 0; t < 7 * 0x8000; ++t)
            if ((1000 * c + 7 * t) % 0x8000 == w) {
                k = t;
                break;
            }
        ASSERT_GE(k, 0) << "value " << x << " is no sample of frame channel " << c;
        if (last >= 0) {
            EXPECT_GT(k, last);
            if (noGaps) {
                EXPECT_EQ(k, last + 1);
            }
        }
        last = k;
    }
}

// An independent reader of an online recording of channels B, then A (START ONL -1, 2, 2, 1): the file's
// length field, then the words after the header, frame by frame in the list's order, frames 0 to
// frames - 1 of the stream. "ok", or what is wrong.
QString raw_file_holds_frames(const QString &raw, int frames)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import struct,sys\n"
                             "d=open(sys.argv[1],'rb').read()\n"
                             "assert struct.unpack('>I',d[8:12])[0]==len(d),'length field'\n"
                             "n=int(sys.argv[2]); body=d[len(d)-4*n:]\n"
                             "w=struct.unpack('>%dH'%(2*n),body)\n"
                             "for k in range(n):\n"
                             "  assert w[2*k]==(1000+7*k)&0x7fff and w[2*k+1]==(7*k)&0x7fff,(k,w[2*k],w[2*k+1])\n"
                             "print('ok')\n"),
              raw, QString::number(frames)});
    if (!py.waitForFinished(30000))
        return QStringLiteral("the reader did not finish");
    const QString out = QString::fromUtf8(py.readAllStandardOutput()).trimmed();
    return out == QLatin1String("ok") ? out : QString::fromUtf8(py.readAllStandardError());
}

class OnlineOverEachLink : public OnlineTclrun, public ::testing::WithParamInterface<RecorderSimulator::Link> {};

TEST_P(OnlineOverEachLink, ArraysCountsAndValuesInFrameOrder)
{
    RecorderSimulator sim(GetParam());
    const ScriptRun r = run((QStringLiteral("SET SPORT \"%1\", 4, 0\n"
                                     "SET ALEN a1, 40, 3, 3\n"  // one-shot, channel C
                                     "SET ALEN a2, 8, 1, 2\n"   // ring, channel B
                                     "SET ALEN a3, 40, 3, 1\n"
                                     "START ONL 0, 3, 3, 1, \"B\"\n"
                                     "PRINT ZDDRC, \"\\n\"\n"
                                     "SET CMPVAL 3, 1000000, -1\n") +
                             wait_while({QStringLiteral("NUM[1] < 41")}) +
                             QStringLiteral("STOP ONL\n"
                                     "PRINT NUM[1], \"\\n\", NUM[2], \"\\n\", NUM[3], \"\\n\", b800, \"\\n\"\n"
                                     "PRINT CMIN[3], \"\\n\", MIN[3], \"\\n\"\n"
                                     "FOR b1 1 40 1\nPRINT a1[b1], \"\\n\"\nNEXT\n"
                                     "FOR b1 1 40 1\nPRINT a3[b1], \"\\n\"\nNEXT\n"
                                     "PRINT ZDDRC, \"\\n\"\n"))
                          .arg(sim.portName()));
    ASSERT_EQ(r.status, 0) << r.out.toStdString();
    const QList<double> v = numbers(r.out);
    ASSERT_EQ(v.size(), 1 + 6 + 80 + 1) << r.out.toStdString();
    EXPECT_EQ(v[87], 0) << "STOP ONL of a stream whose link stayed";
    EXPECT_EQ(v[0], 0);
    EXPECT_GT(v[1], 40);
    EXPECT_EQ(v[1], v[2]);
    EXPECT_EQ(v[2], v[3]);
    EXPECT_EQ(v[4], 0);          // no bad frame
    EXPECT_EQ(v[5], 0);          // nothing below -1
    EXPECT_EQ(v[6], 2000);       // channel B's smallest value, scaled: 2 x its word 1000 in frame 0
    // Channel C is frame channel 2 (the frame is ascending: A, B, C), A frame channel 0.
    expect_frames_in_order(v.mid(7, 40), 2, 1, true);
    expect_frames_in_order(v.mid(47, 40), 0, 1, true);
}

INSTANTIATE_TEST_SUITE_P(Links, OnlineOverEachLink,
                         ::testing::Values(RecorderSimulator::Link::Pty, RecorderSimulator::Link::Tcp),
                         linkName);

// Line noise among the frames: bursts of three bytes after every n-th frame, plain or with a CR (0x0D) in
// their middle. The frames' own data bytes are 0x0D for stretches too: the high byte of frame channel 1
// from frame 333 to 369 and of frame channel 0 from frame 476 to 511. A carriage return is no frame end
// until the frame spacing confirms it, so every stored frame is one the recorder sent, whole, its two
// samples side by side, in the order sent; what was dropped is counted.
TEST_F(OnlineTclrun, GarbageDropsFramesAndCountsNeverMisplacingASample)
{
    constexpr int STORED = 400; // about 600 frames sent: both stretches of data bytes 0x0D among them
    const struct {
        QByteArray garbage;
        int every;
    } cases[] = {{"xxx", 10}, {"x\rx", 7}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "noise " << c.garbage.toHex().toStdString() << " every " << c.every);
        RecorderSimConfig cfg;
        cfg.garbageEveryFrames = c.every;
        cfg.garbage = c.garbage;
        RecorderSimulator sim(RecorderSimulator::Link::Pty, cfg);
        // Channels A and C: frame channels 0 and 1, both of scale 1.
        const ScriptRun r = run((QStringLiteral("SET SPORT \"%1\", 4, 0\n"
                                                "SET ALEN a1, %2, 3, 1\n"
                                                "SET ALEN a2, %2, 3, 3\n"
                                                "START ONL 0, 2, 1, 3\n")
                                     .arg(sim.portName())
                                     .arg(STORED) +
                                 wait_while({QStringLiteral("NUM[1] < %1").arg(STORED)}) +
                                 QStringLiteral("STOP ONL\n"
                                                "PRINT b800, \"\\n\"\n"
                                                "FOR b1 1 %1 1\nPRINT a1[b1], \" \", a2[b1], \"\\n\"\nNEXT\n")
                                     .arg(STORED)));
        ASSERT_EQ(r.status, 0) << qPrintable(r.err);
        const QList<double> v = numbers(r.out);
        ASSERT_EQ(v.size(), 1 + 2 * STORED) << r.out.left(2000).toStdString();
        EXPECT_GT(v[0], 0) << "nothing was dropped and counted";
        // Frame k carries 7 k on frame channel 0 (below 0x8000 for the frames sent here).
        int64_t last = -1;
        int wrong = 0;
        for (int i = 0; i < STORED; ++i) {
            const int w0 = int(v[1 + 2 * i]);
            const int w1 = int(v[2 + 2 * i]);
            const int64_t k = w0 / 7;
            if ((w0 % 7 != 0 || k <= last || w1 != RecorderSimulator::channelWord(1, k)) && ++wrong <= 5)
                ADD_FAILURE() << "stored frame " << i << " (" << w0 << ", " << w1 << ") is no frame the recorder sent"
                              << " after frame " << last;
            if (w0 % 7 == 0)
                last = std::max(last, k);
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(last, 511) << "the stretches of data bytes 0x0D were not reached";
    }
}

TEST_F(OnlineTclrun, ADroppedLinkLeavesTheRunGoingAndTheWaitOnTime)
{
    RecorderSimConfig cfg;
    cfg.dropAfterFrames = 50;
    RecorderSimulator sim(RecorderSimulator::Link::Tcp, cfg);
    QElapsedTimer t;
    t.start();
    const ScriptRun r = run(QStringLiteral("SET SPORT \"%1\", 4, 0\n"
                                     "START ONL 0, 1, 1\n"
                                     "%2"
                                     "TICKS 500\n"
                                     "PRINT NUM[1], \"\\n\"\n"
                                     "STOP ONL\n"
                                     "PRINT \"done \", ZDDRC, \"\\n\"\n")
                          .arg(sim.portName(), wait_while({QStringLiteral("NUM[1] < 50")})));
    EXPECT_EQ(r.status, 0);
    // STOP ONL tells the run that its stream's link went (ZDDRC 1).
    EXPECT_TRUE(r.out.contains(QStringLiteral("done "))) << r.out.toStdString();
    EXPECT_EQ(numbers(r.out).value(1), 1) << r.out.toStdString();
    EXPECT_EQ(numbers(r.out).value(0), 50);
    EXPECT_LT(t.elapsed(), 20000);
    // The link the recorder closed stayed closed: the workbench never connected again on its own, not
    // in the wait after the drop nor at the stop.
    EXPECT_EQ(sim.connections(), 1);
}

// A statement that needs port 1 after the stream's link went (START REC) opens it anew, to the recorder
// that answers again at once: the stream is gone all the same, and STOP ONL says so.
TEST_F(OnlineTclrun, AStreamWhoseLinkWasOpenedAnewIsToldAsLost)
{
    RecorderSimConfig cfg;
    cfg.dropAfterFrames = 20;
    RecorderSimulator sim(RecorderSimulator::Link::Tcp, cfg);
    const ScriptRun r = run(QStringLiteral("SET SPORT \"%1\", 4, 0\n"
                                           "START ONL 0, 1, 1\n"
                                           "%2"
                                           "START REC \"\", 0\n"
                                           "PRINT ZDDRC, \"\\n\"\n"
                                           "STOP ONL\n"
                                           "PRINT ZDDRC, \"\\n\"\n")
                                .arg(sim.portName(), wait_while({QStringLiteral("NUM[1] < 20")})));
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(numbers(r.out), (QList<double>{0, 1})) << r.out.toStdString();
    EXPECT_EQ(sim.connections(), 2);
}

// STOP ONL's ZDDRC says whether the online stream ran to the stop, as the stop goes out. A command to the
// recorder during acquisition meets the stream and ends it (the recorder ends its stream at a command),
// whichever statement writes it: an identification (ZDRSTAT while frames flow), whether it then fails
// and closes port 1 or gets its answer, and the script's own SWRITE of a command: the stop gives 1. So
// does a recorder that falls silent with its link up (frozen or unplugged behind a bridge), 2.5 s before
// the stop. A link that closes after the stop's CR, in the stop's drain, takes nothing from a stream that
// ran to the stop, nor does a healthy stream's quiet script wait as long: 0. Whenever the stream was not
// broken off by a command, the online recording holds every frame from frame 0.
TEST_F(OnlineTclrun, StopOnlTellsWhetherTheStreamRanToTheStop)
{
    struct Case {
        const char *what;
        RecorderSimulator::Link link;
        const char *during;    // script lines while the frames flow
        int dropAfterCommands; // the link closes at this command line and after (-1: never)
        int muteAfterFrames;   // the recorder falls silent after this many frames (-1: never)
        int zddrc;
    } cases[] = {
        {"ZDRSTAT during acquisition, terminal", RecorderSimulator::Link::Pty, "PRINT \"status \", ZDRSTAT, \"\\n\"\n", -1, -1, 1},
        {"ZDRSTAT during acquisition, TCP", RecorderSimulator::Link::Tcp, "PRINT \"status \", ZDRSTAT, \"\\n\"\n", -1, -1, 1},
        {"the script's SWRITE of a command, terminal", RecorderSimulator::Link::Pty, "SWRITE \"VS\" + CR\nTICKS 200\n", -1, -1, 1},
        {"the script's SWRITE of a command, TCP", RecorderSimulator::Link::Tcp, "SWRITE \"VS\" + CR\nTICKS 200\n", -1, -1, 1},
        {"the recorder silent with its link up, 2.5 s", RecorderSimulator::Link::Tcp, "TICKS 2600\n", -1, 100, 1},
        // VS, %00, %13, %08, %09, %9220, %9401 and the start: the stop's CR is the ninth line.
        {"the link closes in the stop's drain", RecorderSimulator::Link::Tcp, "", 8, -1, 0},
        {"a healthy stream and a quiet wait of 2.6 s", RecorderSimulator::Link::Tcp, "TICKS 2600\n", -1, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecorderSimConfig cfg;
        cfg.dropAfterCommands = c.dropAfterCommands;
        cfg.muteAfterFrames = c.muteAfterFrames;
        RecorderSimulator sim(c.link, cfg);
        const QString raw = tmp.filePath(QStringLiteral("raw.zdd"));
        QFile::remove(raw);
        const ScriptRun r = run(QStringLiteral("SET SPORT \"%1\", 4, 0\n"
                                               "DEFINE ZDATH \"%2\"\n"
                                               "START ONL -1, 2, 2, 1\n"
                                               "%3"
                                               "%4"
                                               "STOP ONL\n"
                                               "PRINT ZDDRC, \"\\n\", NUM[1], \"\\n\"\n")
                                    .arg(sim.portName(), raw, wait_while({QStringLiteral("NUM[1] < 50")}),
                                         QString::fromLatin1(c.during)));
        ASSERT_EQ(r.status, 0) << qPrintable(r.err);
        const QList<double> v = numbers(r.out);
        ASSERT_GE(v.size(), 2) << r.out.toStdString();
        EXPECT_EQ(v[v.size() - 2], c.zddrc) << r.out.toStdString();
        const int frames = int(v.last());
        EXPECT_GE(frames, 50);
        if (c.muteAfterFrames >= 0) {
            EXPECT_EQ(frames, c.muteAfterFrames) << "the frames sent before the recorder fell silent";
        }
        if (QByteArray(c.during).contains("SWRITE")) {
            EXPECT_TRUE(sim.commands().contains("VS")) << "the script's command did not reach the recorder";
        }
        if (!QByteArray(c.during).contains("ZDRSTAT") && !QByteArray(c.during).contains("SWRITE")) {
            EXPECT_TRUE(sim.commands().contains(QByteArray())) << "the stop's CR did not reach the recorder";
            EXPECT_EQ(raw_file_holds_frames(raw, frames), QStringLiteral("ok"));
        }
    }
}

// A TCP far end that sends without pause (a device left streaming, another service behind the address): the
// discard of waiting input before START ONL's identification has the command's own time (the three seconds
// of its reply), then the start fails with its alert naming the port, and the run goes on.
TEST_F(OnlineTclrun, AFarEndThatSendsWithoutPauseFailsTheStartInItsTime)
{
    RecorderSimConfig cfg;
    cfg.sendsWithoutPause = true;
    RecorderSimulator sim(RecorderSimulator::Link::Tcp, cfg);
    QElapsedTimer t;
    t.start();
    const ScriptRun r = run(QStringLiteral("SET SPORT \"%1\", 4, 0\n"
                                           "START ONL 0, 1, 1\n"
                                           "PRINT \"went on\\n\"\n"
                                           "STOP ONL\n")
                                .arg(sim.portName()));
    EXPECT_LT(t.elapsed(), 20000) << "the start did not end in its time";
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("went on\n"));
    // No reply can be told from the noise: no answer within the time, or a reply of no recorder.
    const QString port = QStringLiteral("\rPort: TCP URL: ") + sim.portName().mid(1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("ALERT Attention! | Device does not respond !") + port) ||
                r.err.contains(QStringLiteral("ALERT Attention! | Wrong device!") + port))
        << qPrintable(r.err.left(2000));
}

// The identification's replies at the pace of a 9600 and a 230400 baud line, each ended by CR LF, the
// battery and name texts filling their 32-byte fields or ended at their line end; and behind each kind of
// serial-to-network bridge, two runs each: one that holds what follows a line end 60 ms (a small write
// held for the host's acknowledgement; texts filled with blanks, with NUL bytes, or not at all), a slow
// one that holds each reply's rest 420 ms, and one that forwards on each CR and sends the LF 60 ms later
// in a packet of its own. Every reply is read whole, so neither the LF nor the fill becomes the start of
// the next reply or of the stream: the subtype 8 ("13-08") comes through, so the start command asks 0xFF
// in its first field; no byte outside a frame is counted, and the first frame is the first sample.
TEST_F(OnlineTclrun, RepliesAreReadWholeAtTheLinesPace)
{
    enum class Fill { Blanks, Nul, None };
    struct Case {
        int baud;
        int baudIndex;
        Fill fill;
        int relayHoldMs; // -1: the recorder on a pseudo-terminal
        LineHoldRelay::Hold hold;
        int runs;
    } cases[] = {
        {9600, 0, Fill::None, -1, LineHoldRelay::Hold::AfterLineEnd, 1},
        {9600, 0, Fill::Blanks, -1, LineHoldRelay::Hold::AfterLineEnd, 1},
        {230400, 5, Fill::None, -1, LineHoldRelay::Hold::AfterLineEnd, 1},
        {230400, 5, Fill::Blanks, -1, LineHoldRelay::Hold::AfterLineEnd, 1},
        {0, 4, Fill::Blanks, 60, LineHoldRelay::Hold::AfterLineEnd, 2},
        {0, 4, Fill::None, 60, LineHoldRelay::Hold::AfterLineEnd, 2},
        {0, 4, Fill::Nul, 60, LineHoldRelay::Hold::AfterLineEnd, 2},
        {0, 4, Fill::Blanks, 420, LineHoldRelay::Hold::AfterLineEnd, 2},
        {0, 4, Fill::Blanks, 60, LineHoldRelay::Hold::AtCarriageReturn, 2},
    };
    constexpr int FRAMES = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.relayHoldMs < 0                                    ? ""
                                            : c.hold == LineHoldRelay::Hold::AtCarriageReturn ? "behind a bridge that forwards on CR "
                                                                                               : "behind a bridge that holds ")
                                        << c.relayHoldMs << " ms, " << c.baud << " baud"
                                        << (c.fill == Fill::Blanks ? ", texts filled" : c.fill == Fill::Nul ? ", texts NUL-filled" : ""));
        RecorderSimConfig cfg;
        cfg.baud = c.baud;
        cfg.padTexts = c.fill != Fill::None;
        cfg.textFill = c.fill == Fill::Nul ? '\0' : ' ';
        cfg.subtype = 8;
        RecorderSimulator sim(c.relayHoldMs >= 0 ? RecorderSimulator::Link::Tcp : RecorderSimulator::Link::Pty, cfg);
        std::unique_ptr<LineHoldRelay> relay;
        if (c.relayHoldMs >= 0)
            relay = std::make_unique<LineHoldRelay>(sim.portName(), c.relayHoldMs, c.hold);
        for (int n = 1; n <= c.runs; ++n) {
            SCOPED_TRACE(testing::Message() << "run " << n);
            sim.clearLog();
            const ScriptRun r = run((QStringLiteral("SET SPORT \"%1\", %2, 0\n"
                                                    "SET ALEN a1, %3, 3, 1\n"
                                                    "START ONL 0, 3, 1, 2, 3\n"
                                                    "PRINT ZDDRC, \"\\n\"\n")
                                         .arg(relay ? relay->portName() : sim.portName())
                                         .arg(c.baudIndex)
                                         .arg(FRAMES) +
                                     wait_while({QStringLiteral("NUM[1] < %1").arg(FRAMES)}) +
                                     QStringLiteral("STOP ONL\n"
                                                    "PRINT b800, \"\\n\"\n"
                                                    "FOR b1 1 %1 1\nPRINT a1[b1], \"\\n\"\nNEXT\n")
                                         .arg(FRAMES)));
            ASSERT_EQ(r.status, 0) << qPrintable(r.err);
            const QList<double> v = numbers(r.out);
            ASSERT_EQ(v.size(), 2 + FRAMES) << r.out.toStdString();
            EXPECT_EQ(v[0], 0) << "the start was refused";
            EXPECT_EQ(v[1], 0) << "bytes outside frames";
            for (int k = 0; k < FRAMES; ++k)
                EXPECT_EQ(v[2 + k], RecorderSimulator::channelWord(0, k)) << "frame " << k;
            QByteArray start;
            for (const QByteArray &line : sim.commands())
                if (line.startsWith("!W"))
                    start = line;
            EXPECT_TRUE(start.startsWith("!Wff")) << "subtype 8 not read: " << start.toStdString();
        }
    }
}

// Behind a bridge that hands every piece on 150 ms late and holds what follows a line end 400 ms more,
// the battery and name texts' fill comes 550 ms after its command, past the reply's 500 ms: the reply is
// taken as it came, and its late rest is dropped before the next command, never read as the next reply,
// as the card's first block or as the stream's first frame. The card read copies the card whole, and the
// online start that follows records frame 0 first, no byte outside a frame.
TEST_F(OnlineTclrun, RepliesStalledPastTheirTimeAreNeverTheNextCommands)
{
    RecorderSimConfig cfg;
    cfg.card = RecorderSimulator::makeCard(1000);
    RecorderSimulator sim(RecorderSimulator::Link::Tcp, cfg);
    LineHoldRelay relay(sim.portName(), 400, LineHoldRelay::Hold::AfterLineEnd, 0, 150);
    const QString raw = tmp.filePath(QStringLiteral("raw.zdd"));
    const ScriptRun r = run(QStringLiteral("SET SPORT \"%1\", 4, 0\n"
                                           "RCARD \"%2\", 7\n"
                                           "PRINT b7, \"\\n\"\n"
                                           "DEFINE ZDATH \"%3\"\n"
                                           "START ONL -1, 2, 2, 1\n")
                                .arg(relay.portName(), tmp.filePath(QStringLiteral("card.raw")), raw) +
                            wait_while({QStringLiteral("NUM[1] < 20")}) +
                            QStringLiteral("STOP ONL\n"
                                           "PRINT NUM[1], \"\\n\", b800, \"\\n\"\n"));
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    const QList<double> v = numbers(r.out);
    ASSERT_EQ(v.size(), 3) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(v[0], 1000) << "the card read";
    QFile card(tmp.filePath(QStringLiteral("card.raw")));
    EXPECT_TRUE(card.open(QIODevice::ReadOnly));
    EXPECT_EQ(card.readAll(), rawImage(cfg.card));
    ASSERT_GE(v[1], 20);
    EXPECT_EQ(v[2], 0) << "bytes outside frames";
    EXPECT_EQ(raw_file_holds_frames(raw, int(v[1])), QStringLiteral("ok"));
}

// Eight plain channels (scale 1) for the line-speed run.
QByteArray eight_channel_definition()
{
    QByteArray d = "SA\rV: 0215-56-01\rN: test\rR: $0300\rF: $00 $10\rE: $0001 $0002\rT: $0003 $0004\r";
    for (int c = 1; c <= 8; ++c)
        d += QStringLiteral("C%1 K%2     mV   $ff $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\r")
                 .arg(c, 2, 10, QLatin1Char('0'))
                 .arg(c)
                 .toLatin1();
    return d + "SE\r";
}

// 1280 frames a second of eight channels on a pseudo-terminal paced like a 230400-baud line (17 bytes a
// frame: 85 % of the line): every frame reaches the arrays, each sample in its place, and at the stop the
// host holds all but what the recorder sent in the last ~100 ms. The recorder stops sending when it reads
// the stop's carriage return, so its count of frames sent is the stream as it stood at the stop.
TEST_F(OnlineTclrun, EightChannelsAt1280FramesASecondOnA230400BaudLineKeepUp)
{
    RecorderSimConfig cfg;
    cfg.frameRate = 1280;
    cfg.baud = 230400;
    RecorderSimulator sim(RecorderSimulator::Link::Pty, cfg);
    const QString def8 = tmp.filePath(QStringLiteral("eight.def"));
    {
        QFile d(def8);
        ASSERT_TRUE(d.open(QIODevice::WriteOnly));
        d.write(eight_channel_definition());
    }
    constexpr int CAPACITY = 8000; // frames each one-shot array holds: far more than the run sends
    QString script = QStringLiteral("LOAD DEF \"%1\", 0\nSET SPORT \"%2\", 5, 0\n").arg(def8, sim.portName());
    for (int c = 1; c <= 8; ++c)
        script += QStringLiteral("SET ALEN a%1, %2, 3, %1\n").arg(c).arg(CAPACITY);
    script += QStringLiteral("START ONL 0, 8, 1, 2, 3, 4, 5, 6, 7, 8\n"
                             "PRINT ZDDRC, \"\\n\"\n"
                             "TICKS 1500\n"
                             "STOP ONL\n"
                             "FOR b1 1 8 1\nPRINT NUM[b1], \"\\n\"\nNEXT\n"
                             "PRINT b800, \"\\n\"\n"
                             "b2 = NUM[1]\nIF b2 > %1 b2 = %1\n"
                             "FOR b1 1 b2 1\n"
                             "PRINT a1[b1], \" \", a2[b1], \" \", a3[b1], \" \", a4[b1], \" \", a5[b1], \" \", a6[b1], "
                             "\" \", a7[b1], \" \", a8[b1], \"\\n\"\n"
                             "NEXT\n")
                  .arg(CAPACITY);
    const ScriptRun r = run(script);
    ASSERT_EQ(r.status, 0) << r.out.left(2000).toStdString();
    const QList<double> v = numbers(r.out);
    ASSERT_GE(v.size(), 10) << r.out.left(2000).toStdString();
    EXPECT_EQ(v[0], 0) << "the start was refused";
    const int64_t held = int64_t(v[1]);
    for (int c = 1; c < 8; ++c)
        EXPECT_EQ(v[1 + c], held) << "channel " << c + 1;
    EXPECT_EQ(v[9], 0) << "bytes outside frames";
    ASSERT_GT(held, 0);
    ASSERT_LE(held, CAPACITY);
    ASSERT_EQ(v.size(), 10 + 8 * held);
    // Every sample is the one the recorder sent in its frame's place: frame k, channel c.
    int wrong = 0;
    for (int64_t k = 0; k < held; ++k)
        for (int c = 0; c < 8; ++c)
            if (v[10 + 8 * k + c] != RecorderSimulator::channelWord(c, k) && ++wrong <= 5)
                ADD_FAILURE() << "frame " << k << " channel " << c + 1 << ": " << v[10 + 8 * k + c] << ", sent "
                              << RecorderSimulator::channelWord(c, k);
    EXPECT_EQ(wrong, 0);
    // At most ~100 ms of the stream (128 frames) had not reached the arrays when the stop came.
    const int64_t sent = sim.framesSent();
    EXPECT_GE(sent, held);
    EXPECT_LE(sent - held, 128) << "sent " << sent << ", held " << held;
}

TEST_F(OnlineTclrun, TheRawFileHoldsTheStoredWordsInStoreOrder)
{
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    const QString raw = tmp.filePath(QStringLiteral("raw.zdd"));
    const ScriptRun r = run(QStringLiteral("SET SPORT \"%1\", 4, 0\n"
                                     "DEFINE ZDATH \"%2\"\n"
                                     "START ONL -1, 2, 2, 1\n"
                                     "%3"
                                     "STOP ONL\n"
                                     "PRINT NUM[1], \"\\n\"\n")
                          .arg(sim.portName(), raw, wait_while({QStringLiteral("NUM[1] < 11")})));
    ASSERT_EQ(r.status, 0) << r.out.toStdString();
    const int frames = int(numbers(r.out).value(0));
    ASSERT_GT(frames, 10);
    EXPECT_EQ(raw_file_holds_frames(raw, frames), QStringLiteral("ok"));
}

// A disk that fills while the raw file is written: STOP ONL ends the run with its file error instead of
// a silent success, and the file keeps what was written before, its length field matching its length.
TEST_F(OnlineTclrun, ARawFileThatCannotBeWrittenWholeIsAFileError)
{
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    const QString raw = tmp.filePath(QStringLiteral("raw.zdd"));
    QFile f(tmp.filePath(QStringLiteral("on.tcl")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("LOAD DEF \"%1\", 0\nSET SPORT \"%2\", 4, 0\nDEFINE ZDATH \"%3\"\nSTART ONL -1, 2, 2, 1\n"
                           "TICKS 600\nb1 = NUM[1]\nSTOP ONL\nPRINT \"after\"\n")
                .arg(tmp.filePath("t.def"), sim.portName(), raw)
                .toUtf8());
    f.close();
    QProcess p;
    {
        FileSizeLimit full(200);
        ASSERT_TRUE(full.ok());
        p.start(tclrun_path, {f.fileName()});
        ASSERT_TRUE(p.waitForFinished(60000));
    }
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    EXPECT_NE(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("File IO error"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QLatin1String("after"))) << out.toStdString();
    QFile r(raw);
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    const QByteArray d = r.readAll();
    ASSERT_GE(d.size(), 12);
    EXPECT_LE(d.size(), 200);
    EXPECT_EQ(qFromBigEndian<uint32_t>(d.constData() + 8), uint32_t(d.size()));
}

// The raw file of an online run describes the channels of that run, in list order, with the names,
// units and factors of the definition and the recorder's firmware version: read as written by an
// independent reader, and as the workbench loads the recording again.
TEST_F(OnlineTclrun, TheRawFileNamesTheOnlineChannelsAndTheFirmware)
{
    RecorderSimConfig cfg;
    cfg.version = 217;
    RecorderSimulator sim(RecorderSimulator::Link::Pty, cfg);
    const QString raw = tmp.filePath(QStringLiteral("names.zdd"));
    ScriptRun r = run(QStringLiteral("SET SPORT \"%1\", 4, 0\n"
                                     "DEFINE ZDATH \"%2\"\n"
                                     "START ONL -1, 2, 2, 1\n"
                                     "TICKS 200\n"
                                     "STOP ONL\n")
                          .arg(sim.portName(), raw));
    ASSERT_EQ(r.status, 0) << r.out.toStdString();
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import struct,sys\n"
                             "d=open(sys.argv[1],'rb').read()\n"
                             "print(struct.unpack('>H',d[24:26])[0], d[7])\n"
                             "for c in range(d[7]):\n"
                             "  h=d[36+40*c:76+40*c]\n"
                             "  print(h[0:6].split(b'\\0')[0].decode().strip(), h[6:10].split(b'\\0')[0].decode().strip(),"
                             " *struct.unpack('>hhh',h[16:22]))\n"),
              raw});
    ASSERT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()), QStringLiteral("217 2\nB mV 2 0 1\nA mV 1 0 1\n"))
        << py.readAllStandardError().toStdString();

    r = run(QStringLiteral("LOAD ZDDFILE \"%1\"\n"
                           "PRINT ZDD_NM[1], \" \", ZDD_NM[2], \" \", ZDD_UN[2], \"\\n\"\n"
                           "PRINT ZDD_CHNS, \"\\n\", ZDD_MF[1], \"\\n\", ZDD_MF[2], \"\\n\", ZDD_VERS, \"\\n\"\n")
                .arg(raw));
    ASSERT_EQ(r.status, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("B A mV\n"))) << r.out.toStdString();
    EXPECT_EQ(numbers(r.out), QList<double>({2, 2, 1, 217})) << r.out.toStdString();
}

// SET CHCORR corrects an online channel's current value by another's: a source outside the channels
// (0, 81, a negative number) is channel 1, the same as naming channel 1.
TEST_F(OnlineTclrun, ACorrectionSourceOutsideTheChannelsIsChannelOne)
{
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    QString script = QStringLiteral("SET SPORT \"%1\", 4, 0\n").arg(sim.portName());
    const QStringList sources{QString(), QStringLiteral("0"), QStringLiteral("81"), QStringLiteral("-3"), QStringLiteral("1")};
    for (const QString &source : sources) {
        script += QStringLiteral("START ONL 0, 2, 1, 2\n");
        if (!source.isEmpty())
            script += QStringLiteral("SET CHCORR 2, %1, 1\n").arg(source);
        script += wait_while({QStringLiteral("CHAN[1] < 1")}) +
                  QStringLiteral("STOP ONL\nPRINT CHAN[1], \"\\n\", CHAN[2], \"\\n\"\n");
    }
    const ScriptRun r = run(script);
    ASSERT_EQ(r.status, 0) << r.out.toStdString();
    const QList<double> v = numbers(r.out);
    ASSERT_EQ(v.size(), 2 * sources.size()) << r.out.toStdString();
    for (qsizetype i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].toStdString());
        // Channel A carries 7 k in frame k, channel B (scale 2) 1000 + 7 k; corrected by A: 1000 + 14 k.
        const double a = v[2 * i], b = v[2 * i + 1];
        ASSERT_GT(a, 0);
        EXPECT_EQ(b / 2 - 1000, sources[i].isEmpty() ? a : 2 * a);
    }
}

// Serial-input channels whose value index lies past the five slots of the framed-word protocol (0) and
// of protocol 1 (indices 10 to 15 name slots 5 to 7): an online run takes them, every value they output is
// 0, and the sanitizer build sees no read or write past either table.
TEST_F(OnlineTclrun, SerialInputIndicesPastTheTablesOutputZero)
{
    QFile d(tmp.filePath(QStringLiteral("t.def")));
    ASSERT_TRUE(d.open(QIODevice::WriteOnly | QIODevice::Truncate));
    d.write("SA\rV: 0215-56-01\rN: test\rR: $0300\rF: $00 $10\rE: $0001 $0002\rT: $0003 $0004\r"
            "C01 A      mV   $ff $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\r"
            "C02 P1C    mV   $9A $01 $01 $1C $01 $00 $0001 $0000 $0001 $0000\r" // protocol 1, index 12
            "C03 P0F    mV   $9A $01 $01 $0F $01 $00 $0001 $0000 $0001 $0000\r" // protocol 0, index 15
            "C04 P1A    mV   $9A $01 $01 $1A $01 $00 $0001 $0000 $0001 $0000\r" // protocol 1, index 10
            "C05 P0K    mV   $9A $01 $01 $8B $01 $00 $0001 $0000 $0001 $0000\rSE\r"); // protocol 0, 11, kept
    d.close();
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    QString script = QStringLiteral("SET SPORT \"%1\", 4, 0\n").arg(sim.portName());
    for (int c = 2; c <= 5; ++c)
        script += QStringLiteral("SET ALEN a%1, 20, 3, %1\n").arg(c);
    script += QStringLiteral("START ONL 0, 5, 1, 2, 3, 4, 5\nTICKS 400\nSTOP ONL\n");
    for (int c = 2; c <= 5; ++c)
        script += QStringLiteral("PRINT NUM[%1], \"\\n\"\nFOR b1 1 20 1\nPRINT a%1[b1], \"\\n\"\nNEXT\n").arg(c);
    const ScriptRun r = run(script);
    ASSERT_EQ(r.status, 0) << r.out.toStdString();
    const QList<double> v = numbers(r.out);
    ASSERT_EQ(v.size(), 4 * 21) << r.out.toStdString();
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c + 2);
        EXPECT_GE(v[21 * c], 20) << "the channel output its values";
        for (int i = 1; i <= 20; ++i)
            EXPECT_EQ(v[21 * c + i], 0) << "element " << i;
    }
}

TEST_F(OnlineTclrun, RefusedStarts)
{
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    struct Case {
        const char *start;
        const char *expect;
    } cases[] = {
        {"START ONL 0, 3, 1, 2, 1", "Runtime error"},   // a channel twice
        {"START ONL 0, 3, 0, 1, 2", "Runtime error"},   // channel 0
        {"START ONL 0, 1, \"NOPE\"", "Runtime error"},  // no such name
        // The ECG channel E runs at 1/64 of the scan rate: below 50 Hz, its detector cannot start.
        {"START ONL 0, 2, 1, 4\nPRINT \"rc \", ZDDRC, \"\\n\"", "rc -1"},
    };
    for (const Case &c : cases) {
        sim.clearLog();
        const ScriptRun r = run(QStringLiteral("SET SPORT \"%1\", 4, 0\n%2\n").arg(sim.portName(), QLatin1String(c.start)));
        EXPECT_TRUE(r.out.contains(QLatin1String(c.expect)) || r.status != 0) << c.start << r.out.toStdString();
        QThread::msleep(50);
        for (const QByteArray &line : sim.commands())
            EXPECT_FALSE(line.startsWith("!W")) << c.start;
    }
}

TEST_F(OnlineTclrun, ACascadeOfTwoRecorders)
{
    RecorderSimulator first(RecorderSimulator::Link::Pty), second(RecorderSimulator::Link::Pty);
    // The arrays are bound when a recorder is declared.
    const ScriptRun r = run(QStringLiteral("SET ALEN a1, 20, 3, 3\n"
                                     "CASCADE 1, \"%1\", 4, 2, 1, 1, 2, 2\n"
                                     "CASCADE 2, \"%2\", 4, 1, 1, 3\n"
                                     "START CONL 0\n"
                                     "%3"
                                     "STOP ONL\n"
                                     "PRINT NUM[1], \"\\n\", NUM[3], \"\\n\"\n"
                                     "FOR b1 1 20 1\nPRINT a1[b1], \"\\n\"\nNEXT\n")
                          .arg(first.portName(), second.portName(),
                               wait_while({QStringLiteral("NUM[1] < 21"), QStringLiteral("NUM[3] < 21")})));
    ASSERT_EQ(r.status, 0) << r.out.toStdString();
    const QList<double> v = numbers(r.out);
    ASSERT_EQ(v.size(), 22) << r.out.toStdString();
    EXPECT_GT(v[0], 20);
    EXPECT_GT(v[1], 20);
    expect_frames_in_order(v.mid(2), 0, 1, true); // channel 3 is the second recorder's only channel
}

// A recorder of a cascade declares 1 to 35 channel pairs: a count outside (a negative one too, whose
// pairs the line still holds) ends the run with the parameter error before any pair is taken.
TEST_F(OnlineTclrun, CascadePairCountsOutsideOneTo35AreRefused)
{
    struct Case {
        const char *count_and_pairs;
        bool refused;
    } cases[] = {
        {"-2, 1, 1, 2, 2", true}, {"-1, 1, 1", true}, {"0", true}, {"-0.5", true},
        {"2, 1, 1, 2, 2", false}, {"1.5, 1, 1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count_and_pairs);
        const ScriptRun r = run(QStringLiteral("CASCADE 1, \"/dev/kolv-no-port\", 4, %1\nPRINT \"declared\"\n")
                                    .arg(QLatin1String(c.count_and_pairs)));
        if (c.refused) {
            EXPECT_EQ(r.status, 2) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("Parameter error"))) << r.err.toStdString();
            EXPECT_EQ(r.out, QString());
        } else {
            EXPECT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_EQ(r.out, QStringLiteral("declared"));
        }
    }
}

// The device on port 2 answers once the script has written its first byte (tclrun takes a while to start,
// and opening the port drops what waited before).
void device_after_hello(const Pty &port, const QByteArray &bytes)
{
    QElapsedTimer t;
    t.start();
    QByteArray hello;
    while (hello.isEmpty() && t.elapsed() < 30000)
        hello = port.take(1);
    port.send(bytes);
}

ScriptRun OnlineTclrun::runWithDevice(const QString &script, const QByteArray &bytes)
{
    Pty port2;
    std::thread device(device_after_hello, std::cref(port2), bytes);
    const ScriptRun r = run(script.arg(port2.name));
    device.join();
    return r;
}

TEST_F(OnlineTclrun, TriggerBoxEvents)
{
    const ScriptRun r =
        runWithDevice(QStringLiteral("SOPEN2 \"%1\", 4\n"
                                     "STBOX2\n"
                                     "SWRITE2 \"!\", 0\n") +
                                     wait_while({QStringLiteral("TBOX(0, 5) != 52")}) +
                                     QStringLiteral("PRINT TBOX(1, 1), \"\\n\", TBOX(1, 2), \"\\n\", TBOX(1, 3), \"\\n\", TBOX(30, 3), \"\\n\"\n"
                                     "PRINT TBOX(0, 4), \"\\n\", TBOX(0, 5), \"\\n\", TBOX(1, 0), \"\\n\", TBOX(40, 1), \"\\n\"\n"),
                      QByteArray("0000ABCD:81\r\n0000ABCE:01\r\n00000010:40\r\n0000"
                                 "0020\r\n0000ABCF-0123456\n00000011:00\r\n00120034\r"));
    ASSERT_EQ(r.status, 0) << r.out.toStdString();
    const QList<double> v = numbers(r.out);
    ASSERT_EQ(v.size(), 8) << r.out.toStdString();
    EXPECT_EQ(v[0], 1);     // the last message of event 1 was an "off" (01)
    EXPECT_EQ(v[1], 43981); // 0000ABCD, the "on"
    EXPECT_EQ(v[2], 43982);
    EXPECT_EQ(v[3], 0x20);
    EXPECT_EQ(v[4], 0x12); // the value message after the line without ':' at byte 8
    EXPECT_EQ(v[5], 0x34);
    EXPECT_EQ(v[6], 0);
    EXPECT_EQ(v[7], 0);
}

TEST_F(OnlineTclrun, PacketBoxDataAndCommandPackets)
{
    const ScriptRun r =
        runWithDevice(QStringLiteral("SOPEN2 \"%1\", 4\n"
                                     "SET ALEN a1, 2\nSET ALEN a2, 2\nSET ALEN a3, 12\n"
                                     "PBPROC2 1, 2, 3\n"
                                     "SWRITE2 \"!\", 0\n") +
                                     wait_while({QStringLiteral("a1[2] != 4661")}) +
                                     QStringLiteral("PBPROC2 0, 0\n"
                                     "PRINT a1[1], \"\\n\", a1[2], \"\\n\", b800, \"\\n\", a3[2], \"\\n\", a3[9], \"\\n\"\n"),
                      QByteArray::fromHex("fe0102ff" "0700003452fc" "0700003552fc"));
    ASSERT_EQ(r.status, 0) << r.out.toStdString();
    const QList<double> v = numbers(r.out);
    ASSERT_EQ(v.size(), 5) << r.out.toStdString();
    EXPECT_EQ(v[0], 0x1234);
    EXPECT_EQ(v[1], 0x1235);
    EXPECT_EQ(v[2], 1);    // a new series began
    EXPECT_EQ(v[3], 1);    // the command packet's bytes from element 0: FE 01 02
    EXPECT_EQ(v[4], 0x07); // the data packet's bytes from element 8
}

TEST_F(OnlineTclrun, StreamLinkAgainstTheStandIn)
{
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    const QString log = tmp.filePath(QStringLiteral("lsl.log"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), testpaths::binaryPath(QStringLiteral("/lsl_standin")));
    env.insert(QStringLiteral("LSL_STANDIN_LOG"), log);
    const ScriptRun r = run(QStringLiteral("SET SPORT \"%1\", 4, 0\n"
                                     "LSL 1\n"
                                     "START ONL 0, 2, 2, 1\n"
                                     "TICKS 200\n"
                                     "STOP ONL\n"
                                     "LSL 2, 0, \"EEG\"\n"
                                     "LSL 8, 5\n"
                                     "PRINT a5[1], \"\\n\", a5[3], \"\\n\"\n"
                                     "LSL 4\n"
                                     "LSL 4\n"
                                     "PRINT \"not reached\\n\"\n")
                          .arg(sim.portName()),
                      env);
    EXPECT_TRUE(r.out.contains(QStringLiteral("1.5\n3.5\n"))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("not reached"))); // the second close fails the run
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("create_streaminfo Gostrawe universal 2 ")));
    EXPECT_TRUE(text.contains(QStringLiteral(" 1 977cxvq3795")));
    EXPECT_TRUE(text.contains(QStringLiteral("child_value manufacturer Halver-Ostrika")));
    EXPECT_TRUE(text.contains(QStringLiteral("child_value label B\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("create_outlet 0 30")));
    // One sample per frame, scaled: B (factor 2) first, frame 0 carries A 0 and B 1000.
    EXPECT_TRUE(text.contains(QStringLiteral("push 2000 0\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("destroy_outlet")));
    EXPECT_TRUE(text.contains(QStringLiteral("resolve 1 name EEG 1 0.1")));
    EXPECT_TRUE(text.contains(QStringLiteral("create_inlet 300 0 1")));

    // Without the library: the print window says so, and nothing else happens.
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    bare.insert(QStringLiteral("LD_LIBRARY_PATH"), tmp.path());
    const ScriptRun none = run(QStringLiteral("LSL 1\nPRINT \"after\\n\"\n"), bare);
    EXPECT_TRUE(none.out.contains(QStringLiteral("lab streaming layer not loaded"))) << none.out.toStdString();
    EXPECT_TRUE(none.out.contains(QStringLiteral("after")));
}

// A stream that is started only after the script asks for it, and a sample that comes late (a marker
// stream): the script waits as long as it takes, in short rounds, and goes on with the sample.
TEST_F(OnlineTclrun, StreamLinkWaitsForAStreamAndASampleThatComeLate)
{
    const QString log = tmp.filePath(QStringLiteral("lsl.log"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), testpaths::binaryPath(QStringLiteral("/lsl_standin")));
    env.insert(QStringLiteral("LSL_STANDIN_LOG"), log);
    env.insert(QStringLiteral("LSL_STANDIN_DELAY_MS"), QStringLiteral("3100"));
    QElapsedTimer clock;
    clock.start();
    const ScriptRun r = run(QStringLiteral("LSL 2, 0, \"EEG\"\n"
                                           "PRINT \"open\\n\"\n"
                                           "LSL 8, 5\n"
                                           "PRINT a5[1], \"\\n\", a5[3], \"\\n\"\n"
                                           "LSL 4\n"),
                            env);
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("open\n1.5\n3.5\n"));
    EXPECT_GE(clock.elapsed(), 2 * 3100);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Each wait is made of many short rounds, not one long call.
    EXPECT_GE(text.count(QStringLiteral("resolve 1 name EEG 1 0.1\n")), 10) << text.toStdString();
    EXPECT_GE(text.count(QStringLiteral("pull 3 0.1\n")), 10) << text.toStdString();
}

} // namespace
