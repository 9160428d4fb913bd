// The service terminal as a user meets it: termrun, started as its own program, types lines behind the
// prompt against the simulated recorder on a pseudo-terminal; the bytes the recorder received, the
// screen text and the files in the home folder are checked. HEX files are written by srecord's srec_cat,
// an independent writer, and the enciphered images are checked by deciphering them here.
#include "peer_tools.h"
#include "RecorderSimulator.h"
#include "tests/support/DeviceNode.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/ReadOnlyRemount.h"
#include "tests/support/TmpfsMount.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString termrun_path = testpaths::binaryPath(QStringLiteral("/bin/termrun"));

// Test keys: never a real recorder's.
const char *const KEYS = "SNUM: 0a0b0c0d\r\n"
                         "KEY1: 00112233445566778899AABBCCDDEEFF\r\n"
                         "KEY2: ffffffffffffffffffffffffffffffff\r\n"
                         "KEY8: 03 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\r\n";
const uint32_t KEY1[4] = {0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF};

struct TermRun {
    int status = -1;
    QString out;
    QString err;
};

TermRun termrun(const QString &home, const QString &port, const QByteArray &input, int timeoutMs = 60000)
{
    QProcess p;
    QStringList args{QStringLiteral("--home"), home};
    if (!port.isEmpty())
        args << QStringLiteral("--port") << port;
    p.start(termrun_path, args);
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

void decipher(uint32_t v[2], const uint32_t key[4])
{
    uint32_t v0 = v[0], v1 = v[1], delta = 0x9E3779B9, sum = delta * 32;
    for (int i = 0; i < 32; ++i) {
        v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        sum -= delta;
        v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
    }
    v[0] = v0;
    v[1] = v1;
}

QByteArray decipher_all(QByteArray data)
{
    auto *p = reinterpret_cast<uint8_t *>(data.data());
    for (qsizetype i = 0; i + 8 <= data.size(); i += 8) {
        uint32_t v[2] = {uint32_t(p[i]) << 24 | uint32_t(p[i + 1]) << 16 | uint32_t(p[i + 2]) << 8 | p[i + 3],
                         uint32_t(p[i + 4]) << 24 | uint32_t(p[i + 5]) << 16 | uint32_t(p[i + 6]) << 8 | p[i + 7]};
        decipher(v, KEY1);
        for (int k = 0; k < 4; ++k) {
            p[i + k] = uint8_t(v[0] >> (24 - 8 * k));
            p[i + 4 + k] = uint8_t(v[1] >> (24 - 8 * k));
        }
    }
    return data;
}

uint32_t le32(const QByteArray &b, int at)
{
    const auto *p = reinterpret_cast<const uint8_t *>(b.constData()) + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class Termrun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        home = tmp.path();
    }
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(home + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QByteArray read(const QString &name) const
    {
        QFile f(home + QLatin1Char('/') + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A program image written as an Intel HEX file by srec_cat at the address.
    void hexOf(const QString &name, const QByteArray &program, uint32_t address)
    {
        write(QStringLiteral("prog.bin"), program);
        const auto out = run_peer(QStringLiteral("srec_cat"),
                                  {home + QStringLiteral("/prog.bin"), QStringLiteral("-binary"), QStringLiteral("-offset"),
                                   QString::number(address), QStringLiteral("-o"), home + QLatin1Char('/') + name,
                                   QStringLiteral("-intel"), QStringLiteral("-obs=16")});
        ASSERT_TRUE(out.has_value());
    }
    // A line typed behind the prompt and the bytes it puts on port 1.
    struct LineBytes {
        const char *line;
        const char *bytes;
    };
    // Types the lines into termrun against the simulated recorder: the run ends cleanly and port 1
    // receives each line's bytes, in the order of the lines.
    TermRun typeLines(std::initializer_list<LineBytes> rows)
    {
        RecorderSimulator sim(RecorderSimulator::Link::Pty);
        QByteArray input, expected;
        for (const LineBytes &row : rows) {
            input += row.line;
            input += '\n';
            expected += row.bytes;
        }
        const TermRun r = termrun(home, sim.portName(), input);
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(sim.received(), expected);
        return r;
    }
    // termrun on a pseudo-terminal whose far end the test holds alone: termrun does not inherit it, so
    // that closing it here ends the line.
    void startOn(QProcess &p, const Pty &pty)
    {
        ASSERT_FALSE(pty.name.isEmpty());
        ASSERT_EQ(::fcntl(pty.far, F_SETFD, FD_CLOEXEC), 0);
        p.start(termrun_path, {QStringLiteral("--home"), home, QStringLiteral("--port"), pty.name});
        ASSERT_TRUE(p.waitForStarted(10000));
    }
    QTemporaryDir tmp;
    QString home;
};

// Every recorder-bound row in its order: the bytes port 1 received, literal "%" commands included.
TEST_F(Termrun, CommandLinesWriteTheirBytesInOrder)
{
    const TermRun r = typeLines({{"", "\r"},
                                 {"   sr", "Y\r"},
                                 {"srx", "srx\r"},
                                 {"rs", "#\r"},
                                 {"cdirectory", "L\r"},
                                 {"t1", "t1\r"},
                                 {"fdir", "%2301\r"},
                                 {"fdir sub", "%2308\rsub\r"},
                                 {"fformat", "%2300\r"},
                                 {"fmd d1", "%2305\rd1\r"},
                                 {"fdd d2", "%2306\rd2\r"},
                                 {"fcd d3", "%2307\rd3\r"},
                                 {"fpl s.wav", "%2601\rs.wav\r"},
                                 {"fdel f.txt", "%2302\rf.txt\r"},
                                 {"?", ""}});
    for (const char *text : {"start recording\n", "stop recording\n", "Dremalunt card directory:\n",
                             "Dremalunt flash directory:\n", "format flash file system:\n", "create flash directory: d1\n",
                             "delete flash directory: d2\n", "change to flash directory: d3\n", "play audio file: s.wav\n",
                             "delete flash file: f.txt\n", "ZD Host-Monitor Version 4.0\n"})
        EXPECT_TRUE(r.out.contains(QLatin1String(text))) << text;
    EXPECT_TRUE(r.out.startsWith(QLatin1String("C: \nC:    sr\nstart recording\n"))) << qPrintable(r.out);
}

// A smart-meter frame arriving on the console goes to the meter decoder, which prints its entries; the
// frame's bytes are not shown. The frame (two entries, CRCs by libsml) was built from the meter protocol's
// published layout.
TEST_F(Termrun, SmartMeterFramesArePrintedDecoded)
{
    const QByteArray frame = QByteArray::fromHex(
        "1b1b1b1b010101017605000000016200620072650000070177010b0a01484c59020000000101017277070100010800ff0101"
        "621e52ff55000186a00177070100100700ff0101621e52005302ee01010163a866001b1b1b1b1a00ef50");
    Pty pty;
    QProcess p;
    startOn(p, pty);
    if (HasFatalFailure())
        return;
    p.write("x\n");
    p.closeWriteChannel();
    p.waitForBytesWritten(10000);
    // The typed line reaches the far end; the meter's frame follows while the console listens.
    EXPECT_EQ(pty.waitFor(2), QByteArray("x\r"));
    pty.send(frame);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_TRUE(out.contains("0100010800ff : 10000.000000\n0100100700ff : 750.000000\n\n\n")) << out.toStdString();
    EXPECT_FALSE(out.contains('\x1b')) << "the frame itself is not shown";
}

TEST_F(Termrun, DumpRequestsAndOtherLines)
{
    const TermRun r = typeLines({{"du mem 1f0", "u000001f010\r"},
                                 {"du card", "u1000000020\r"},
                                 {"du cinf", "u1100000008\r"},
                                 {"du hdcap", "u1200000010\r"},
                                 {"du cstat", "u1900000001\r"},
                                 {"du lcd", "u1500000002\r"},
                                 {"du rtc", "u1700000004\r"},
                                 {"du eep", "u1800000004\r"},
                                 {"du other", "du other\r"},
                                 {"cs1", "cs1\r"}});
    EXPECT_TRUE(r.out.contains(QLatin1String("dump 000001f010\n"))) << qPrintable(r.out);
}

TEST_F(Termrun, LocalCommandsPrintAndWriteNothing)
{
    QDir(home).mkpath(QStringLiteral("a/b"));
    write(QStringLiteral("x10.txt"), "0123456789");
    write(QStringLiteral("x2.txt"), "ab");
    write(QStringLiteral("other"), "");
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    const QByteArray input = ">\n>\n"
                             "dir x\n"
                             "chd a/b\n"
                             "chd ..\n"
                             "chd /no/such/folder\n"
                             "chd\n"
                             "up\n"
                             "un /some/where/new.beta.hex\n"
                             "up\n"
                             "up   \n"
                             "up\n"
                             "?p\n";
    const TermRun r = termrun(home, sim.portName(), input);
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_TRUE(sim.received().isEmpty()) << sim.received().toStdString();
    const QString o = r.out;
    const qsizetype b0256 = o.indexOf(QLatin1String("AVR32 CPU = AT32UC3B0256\n"));
    EXPECT_GE(b0256, 0);
    EXPECT_GT(o.indexOf(QLatin1String("AVR32 CPU = AT32UC3B1128\n")), b0256);
    // Numeric order: x2 before x10; "other" does not match.
    const qsizetype x2 = o.indexOf(QLatin1String("01 x2.txt"));
    const qsizetype x10 = o.indexOf(QLatin1String("02 x10.txt"));
    EXPECT_GE(x2, 0) << qPrintable(o);
    EXPECT_GT(x10, x2);
    EXPECT_FALSE(o.contains(QLatin1String(" other ")));
    // The name column is 30 wide, the date 19 characters and 7 blanks, the size 8 wide.
    EXPECT_TRUE(o.contains(QRegularExpression(QStringLiteral("02 x10\\.txt {24}\\d\\d:\\d\\d:\\d{4}-\\d\\d:\\d\\d:\\d\\d {7}       10\n"))))
        << qPrintable(o);
    EXPECT_TRUE(o.contains(QStringLiteral("New path => %1/a/b\n").arg(home)));
    EXPECT_TRUE(o.contains(QStringLiteral("New path => %1/a\n").arg(home)));
    EXPECT_TRUE(o.contains(QStringLiteral("data path => %1/a\n").arg(home)));
    EXPECT_TRUE(o.contains(QStringLiteral("hexfile path => %1\n").arg(home)));
    EXPECT_TRUE(o.contains(QLatin1String("New exfile path => /some/where/new.beta.hex\n")));
    EXPECT_TRUE(o.contains(QLatin1String("hexfile path => /some/where/new.beta.hex\n")));
    EXPECT_TRUE(o.contains(QLatin1String("New exfile path => \n")));
    EXPECT_TRUE(o.contains(QLatin1String("\nAVR32 programming commands:\n")));
    EXPECT_TRUE(o.contains(QLatin1String("    A(W)         - dump all AD converters until CR entered\n")));
}

TEST_F(Termrun, FlashFilesTravelBothWays)
{
    RecorderSimConfig cfg;
    QByteArray logs(1300, '\0');
    for (int i = 0; i < logs.size(); ++i)
        logs[i] = char(i * 7);
    cfg.flashFiles.insert("/DATA/logs.txt", logs);
    cfg.flashFiles.insert("rec.txt", "recorded");
    RecorderSimulator sim(RecorderSimulator::Link::Pty, cfg);
    QByteArray up(1100, '\0');
    for (int i = 0; i < up.size(); ++i)
        up[i] = char(255 - i);
    write(QStringLiteral("up.bin"), up);
    const TermRun r = termrun(home, sim.portName(), "fr data\nfrd rec.txt\nfwr up.bin\nfwr missing.bin\n");
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(read(QStringLiteral("logs.txt")), logs);
    EXPECT_EQ(read(QStringLiteral("rec.txt")), QByteArray("recorded"));
    EXPECT_EQ(sim.flashFile("up.bin"), up);
    EXPECT_TRUE(sim.received().contains("%2303\rup.bin\r0000044c\r"));
    EXPECT_TRUE(r.out.contains(QLatin1String("read flash file: /DATA/logs.txt\n")));
    EXPECT_TRUE(r.out.contains(QLatin1String("write flash file: missing.bin\nfile not found!\n")));
    EXPECT_FALSE(r.out.contains(QLatin1String("Communication error")));
}

TEST_F(Termrun, FlashWriteReportsBothCommunicationErrors)
{
    write(QStringLiteral("up.bin"), QByteArray(1500, 'u'));
    for (int which : {1, 2}) {
        SCOPED_TRACE(which);
        RecorderSimConfig cfg;
        cfg.flashSilentHeader = which == 1;
        cfg.flashSilentBlock = which == 2 ? 1 : -1;
        RecorderSimulator sim(RecorderSimulator::Link::Pty, cfg);
        const TermRun r = termrun(home, sim.portName(), "fwr up.bin\n");
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.contains(QStringLiteral("Communication error %1\n").arg(which))) << qPrintable(r.out);
        EXPECT_EQ(sim.received().size(), which == 1 ? 22 : 22 + 1024) << "header, then no or two blocks";
    }
}

TEST_F(Termrun, AFlashReadOfARecorderThatNeverPausesEnds)
{
    RecorderSimConfig cfg;
    cfg.flashStream = true;
    RecorderSimulator sim(RecorderSimulator::Link::Pty, cfg);
    QElapsedTimer t;
    t.start();
    const TermRun r = termrun(home, sim.portName(), "frd endless.txt\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(t.elapsed(), 25000);
    EXPECT_GT(read(QStringLiteral("endless.txt")).size(), 1000);
}

// "ef" builds the image; "uf" sends it through the bootloader, which receives exactly its whole blocks.
TEST_F(Termrun, AnAvrImageIsBuiltAndSentThroughTheBootloader)
{
    write(QStringLiteral("keys.txt"), KEYS);
    QByteArray program(1000, '\0');
    for (int i = 0; i < program.size(); ++i)
        program[i] = char(i * 13 + 1);
    program[0] = char(0x0C);
    program[1] = char(0x94);
    hexOf(QStringLiteral("main.hex"), program, 0);
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    const TermRun r = termrun(home, sim.portName(), "ef main.hex\nuf main.bin\n");
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    const QByteArray image = read(QStringLiteral("main.bin"));
    ASSERT_EQ(image.size(), 512 + 512 + 1024);
    const QByteArray plain = decipher_all(image);
    EXPECT_EQ(plain.left(4), QByteArray("ZDFW"));
    EXPECT_EQ(le32(plain, 4), 1000u);
    EXPECT_EQ(le32(plain, 8), 0x0a0b0c0du);
    QByteArray table(512, '\0');
    for (int b = 0; b < 32; ++b)
        table[3 * 32 + b] = char(b);
    EXPECT_EQ(plain.mid(512, 512), table);
    EXPECT_EQ(plain.mid(1024, 1000), program);
    EXPECT_EQ(sim.firmware(), image);
    EXPECT_TRUE(sim.firmwareComplete());
    for (const char *text : {"Serial number: 0a0b0c0d\n\n", "File Type is AVR!\n\n", "\nSaving Flashfile 'main.bin'\n\n",
                             "Firmware has been encrypted!\n", "\nChecking device !\n", "Oboot", "Bytes sent: 512\n",
                             "Bytes sent: 2048\n", "\nFile 'main.bin' has been transfered\n"})
        EXPECT_TRUE(r.out.contains(QLatin1String(text)) || QByteArray(text) == "Oboot") << text;
    EXPECT_FALSE(r.out.contains(QLatin1String("00112233")));
    // Identification, the restart line, four blocks of F + 1024 + 8 characters and the final CR.
    const QByteArray rx = sim.received();
    const qsizetype boot = rx.indexOf("Oboot\r");
    ASSERT_GE(boot, 0);
    EXPECT_EQ(rx.size() - boot, 6 + 4 * 1033 + 1);
    EXPECT_EQ(rx.right(1), QByteArray("\r"));
}

TEST_F(Termrun, ConvertAndUpdateRefusesAHexFileWithDamagedRecords)
{
    write(QStringLiteral("keys.txt"), KEYS);
    QDir(home).mkpath(QStringLiteral("src"));
    const QByteArray good = ":040000000C9400005C\n:00000001FF\n";
    const QByteArray bad = ":040000000C9400005D\n:00000001FF\n";
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        QFile f(home + QStringLiteral("/src/new.beta.hex"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged ? bad : good);
        f.close();
        RecorderSimulator sim(RecorderSimulator::Link::Pty);
        const TermRun r = termrun(home, sim.portName(), "un " + home.toUtf8() + "/src/new.beta.hex\nux\n");
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.contains(QStringLiteral("\nCopy hexfile from %1/src/new.beta.hex\n").arg(home)));
        EXPECT_EQ(read(QStringLiteral("new.beta.hex")), damaged ? bad : good);
        EXPECT_EQ(read(QStringLiteral("new.bin")).size(), 512 + 512 + 512);
        if (damaged) {
            EXPECT_TRUE(r.out.contains(QLatin1String("Checksum error\n")));
            EXPECT_FALSE(sim.received().contains("Oboot"));
            EXPECT_TRUE(sim.firmware().isEmpty());
        } else {
            EXPECT_EQ(sim.firmware(), read(QStringLiteral("new.bin")));
            EXPECT_TRUE(r.out.contains(QLatin1String("\nFile 'new.bin' has been transfered\n")));
        }
    }
}

TEST_F(Termrun, UpdateWithoutRecorderOrImageEndsWithItsMessage)
{
    const TermRun silent = termrun(home, QString(), "uf\n");
    EXPECT_EQ(silent.status, 0);
    EXPECT_TRUE(silent.out.contains(QLatin1String("\nChecking device !\n\nDevice does not respond !\n")))
        << qPrintable(silent.out);
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    const TermRun missing = termrun(home, sim.portName(), "uf nothing.bin\n");
    EXPECT_TRUE(missing.out.contains(QLatin1String("\nFile nothing.bin not found\n")));
    EXPECT_FALSE(sim.received().contains("Oboot"));
}

} // namespace

namespace {

// A hex file that already lies in the default path is used where it is, not copied onto itself (which
// would empty it).
TEST_F(Termrun, ConvertAndUpdateOfAHexFileInTheDefaultPathKeepsIt)
{
    write(QStringLiteral("keys.txt"), KEYS);
    const QByteArray hex = ":040000000C9400005C\n:00000001FF\n";
    write(QStringLiteral("self.hex"), hex);
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    const TermRun r = termrun(home, sim.portName(), "un " + home.toUtf8() + "/self.hex\nux\n");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(read(QStringLiteral("self.hex")), hex);
    EXPECT_EQ(sim.firmware(), read(QStringLiteral("self.bin")));
    EXPECT_EQ(sim.firmware().size(), 1536);
}

// On a disk that fills, "ef" and "ux" keep the image and the hex file's copy that were there, say why,
// send nothing and end termrun with status 1; an image that is not whole is never sent.
TEST_F(Termrun, AFullDiskKeepsTheImageAndTheCopyAndSendsNothing)
{
    write(QStringLiteral("keys.txt"), KEYS);
    QByteArray program(20000, '\0');
    for (int i = 0; i < program.size(); ++i)
        program[i] = char(i * 7 + 3);
    program[0] = char(0x0C);
    program[1] = char(0x94);
    hexOf(QStringLiteral("main.hex"), program, 0);
    QDir(home).mkpath(QStringLiteral("src"));
    ASSERT_TRUE(QFile::copy(home + QStringLiteral("/main.hex"), home + QStringLiteral("/src/new.hex")));
    write(QStringLiteral("main.bin"), "the image of an earlier build");
    write(QStringLiteral("new.hex"), "the copy of an earlier update");
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));

    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    TermRun built, updated;
    {
        FileSizeLimit full(8192);
        ASSERT_TRUE(full.ok());
        built = termrun(home, QString(), "ef main.hex\n");
        updated = termrun(home, sim.portName(), "un " + home.toUtf8() + "/src/new.hex\nux\n");
    }
    EXPECT_EQ(built.status, 1);
    EXPECT_TRUE(built.out.contains(QStringLiteral("Could not create firmware file: ") + tooLarge)) << qPrintable(built.out);
    EXPECT_FALSE(built.out.contains(QLatin1String("Firmware has been encrypted!")));
    EXPECT_EQ(read(QStringLiteral("main.bin")), "the image of an earlier build");
    EXPECT_EQ(updated.status, 1);
    EXPECT_TRUE(updated.out.contains(
        QStringLiteral("The hex file could not be copied to %1/new.hex: %2\n").arg(home, tooLarge)))
        << qPrintable(updated.out);
    EXPECT_EQ(read(QStringLiteral("new.hex")), "the copy of an earlier update");
    EXPECT_FALSE(QFile::exists(home + QStringLiteral("/new.bin")));
    EXPECT_FALSE(sim.received().contains("Oboot"));
    EXPECT_TRUE(sim.firmware().isEmpty());
    EXPECT_TRUE(QDir(home).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());

    // An image without one whole block (an empty file an older build left on a full disk) is refused
    // before the bootloader starts.
    for (const int size : {0, 100}) {
        SCOPED_TRACE(size);
        write(QStringLiteral("cut.bin"), QByteArray(size, 'c'));
        const TermRun cut = termrun(home, sim.portName(), "uf cut.bin\n");
        EXPECT_EQ(cut.status, 0);
        EXPECT_TRUE(cut.out.contains(QLatin1String("\nFile cut.bin is not a whole firmware image\n"))) << qPrintable(cut.out);
        EXPECT_FALSE(cut.out.contains(QLatin1String("transfered")));
        EXPECT_FALSE(sim.received().contains("Oboot"));
    }
}

// A default path that may not be written: "frd" says why on the screen and does not ask the recorder for
// the file (its bytes would only scroll over the screen), "ux" says it cannot copy the hex file and
// sends nothing; termrun ends with status 1 for each, as for any file not written whole.
TEST_F(Termrun, AFolderThatMayNotBeWrittenIsToldAndEndsWithStatusOne)
{
    TmpfsMount disk;
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString locked = disk.path();
    write(QStringLiteral("keys.txt"), KEYS);
    QByteArray program(1000, '\0');
    program[0] = char(0x0C);
    program[1] = char(0x94);
    hexOf(QStringLiteral("new.hex"), program, 0);
    ASSERT_TRUE(QFile::copy(home + QStringLiteral("/keys.txt"), disk.filePath(QStringLiteral("keys.txt"))));
    const QString readOnly = QString::fromLocal8Bit(std::strerror(EROFS));

    RecorderSimConfig cfg;
    cfg.flashFiles.insert("rec.txt", "recorded on the flash");
    RecorderSimulator sim(RecorderSimulator::Link::Pty, cfg);
    ReadOnlyRemount readOnlyDisk(disk);
    ASSERT_TRUE(readOnlyDisk.ok());
    const TermRun flash = termrun(locked, sim.portName(), "frd rec.txt\nfr data\n");
    EXPECT_EQ(flash.status, 1);
    EXPECT_TRUE(flash.out.contains(QStringLiteral("read flash file: rec.txt\nread flash file: rec.txt not written: ") +
                                  readOnly + QLatin1Char('\n')))
        << qPrintable(flash.out);
    EXPECT_TRUE(flash.out.contains(QStringLiteral("read flash file: logs.txt not written: ") + readOnly))
        << qPrintable(flash.out);
    EXPECT_FALSE(flash.out.contains(QLatin1String("recorded on the flash"))) << qPrintable(flash.out);
    EXPECT_FALSE(sim.received().contains("%2304")) << "the recorder is not asked for a file that has no place";

    const TermRun update = termrun(locked, sim.portName(), "un " + home.toUtf8() + "/new.hex\nux\n");
    EXPECT_EQ(update.status, 1);
    EXPECT_TRUE(update.out.contains(QStringLiteral("Zielverzeichnis nicht gefunden!\nThe hex file could not be copied to ") +
                                    locked + QStringLiteral("/new.hex: ") + readOnly))
        << qPrintable(update.out);
    EXPECT_FALSE(sim.received().contains("Oboot"));
    EXPECT_TRUE(sim.firmware().isEmpty());
    EXPECT_EQ(QDir(locked).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keys.txt")});
}

// What termrun reads on a user's behalf (hex files, images, keys.txt, flash files) is read only from a
// regular file: a device, a named pipe or a link to a device is refused at once.
TEST_F(Termrun, DevicesAndPipesAreNotRead)
{
    write(QStringLiteral("keys.txt"), KEYS);
    write(QStringLiteral("ok.hex"), ":040000000C9400005C\n:00000001FF\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(home + QStringLiteral("/pipe.hex")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(home + QStringLiteral("/pipe.bin")).constData(), 0600), 0);
    const DeviceNode zero(home + QStringLiteral("/zero"));
    if (zero.made()) {
        ASSERT_TRUE(QFile::link(zero.path(), home + QStringLiteral("/zero.hex")));
    }
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    const struct {
        bool device;
        QByteArray lines;
        bool port;
        const char *said;
    } cases[] = {
        {false, "ef pipe.hex\n", false, "Hex file: pipe.hex not found"},
        {true, "ef zero.hex\n", false, "Hex file: zero.hex not found"},
        {false, "un " + home.toUtf8() + "/pipe.hex\nux\n", false, "Hex Datei nicht gefunden!"},
        {true, "un " + zero.path().toUtf8() + "\nux\n", false, "Hex Datei nicht gefunden!"},
        {false, "uf pipe.bin\n", true, "File pipe.bin not found"},
        {false, "fwr pipe.bin\n", false, "file not found!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines.constData());
        if (c.device && !zero.made())
            continue;
        const TermRun r = termrun(home, c.port ? sim.portName() : QString(), c.lines, 30000);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.contains(QLatin1String(c.said))) << qPrintable(r.out);
    }
    EXPECT_FALSE(sim.received().contains("Oboot"));
    if (!zero.made())
        GTEST_SKIP() << "the device cases: " << zero.why();
    // keys.txt as a link to a device.
    QFile::remove(home + QStringLiteral("/keys.txt"));
    ASSERT_TRUE(QFile::link(zero.path(), home + QStringLiteral("/keys.txt")));
    const TermRun keys = termrun(home, QString(), "ef ok.hex\n", 30000);
    EXPECT_TRUE(keys.out.contains(QLatin1String("Could not read 'keys.txt'"))) << qPrintable(keys.out);
    EXPECT_FALSE(QFile::exists(home + QStringLiteral("/ok.bin")));
}

} // namespace

// A recorder that goes while the console is open is told on the screen, once after each line that then
// gets no answer: over TCP when the recorder closes the link, over a serial line when its far end closes
// (the simulator ended, a cable pulled). While the recorder is there nothing of the kind is said.
TEST_F(Termrun, ARecorderThatHasGoneIsTold)
{
    const QString gone = QStringLiteral("The recorder has gone");
    {
        RecorderSimConfig cfg;
        cfg.dropAfterCommands = 0; // the first line closes the link
        RecorderSimulator sim(RecorderSimulator::Link::Tcp, cfg);
        const TermRun r = termrun(home, sim.portName(), "sr\nsr\n");
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(r.out.count(gone), 2) << qPrintable(r.out);
        // The port as the Port menu names it.
        EXPECT_TRUE(r.out.contains(QStringLiteral("The recorder has gone: its link TCP URL: %1 has closed").arg(sim.portName().mid(1))))
            << qPrintable(r.out);
        EXPECT_FALSE(r.out.left(r.out.indexOf(QLatin1String("sr"))).contains(gone)) << qPrintable(r.out);
        EXPECT_EQ(sim.received(), QByteArray("Y\r")) << "the first line went out";
    }
    Pty pty;
    QProcess p;
    startOn(p, pty);
    if (HasFatalFailure())
        return;
    p.write("x\n");
    p.waitForBytesWritten(10000);
    EXPECT_EQ(pty.waitFor(2), QByteArray("x\r"));
    // The console has shown its prompt again after the quiet second that follows the line.
    QByteArray before;
    QElapsedTimer clock;
    clock.start();
    while (before.count("C: ") < 2 && clock.elapsed() < 30000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        before += p.readAllStandardOutput();
    }
    EXPECT_FALSE(QString::fromUtf8(before).contains(gone)) << before.toStdString();
    ::close(pty.far);
    pty.far = -1;
    p.write("y\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Told as soon as the far end closed (while the console still listened after the first line, or after
    // the second), and told for the second line, which got no answer.
    const QString after = QString::fromUtf8(p.readAllStandardOutput());
    const qsizetype typed = after.indexOf(QLatin1String("y\n"));
    ASSERT_GE(typed, 0) << after.toStdString();
    EXPECT_LE(after.count(gone), 2) << after.toStdString();
    EXPECT_EQ(after.mid(typed).count(gone), 1) << after.toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("The recorder has gone: its link %1 has closed").arg(pty.name))) << after.toStdString();
}
