// The recorder tools' logic behind its seams: the terminal's receive task and reply collection on a
// scripted port with a fake clock, the bootloader's bounded wait, the image builder's target detection,
// HEX records and refusals with a fixed random source, the DFU programmer on a simulated AVR32 bootloader
// behind the USB seam (dfu-util's dfu-suffix checks the block suffix), and the storage serial numbers on
// a fake sysfs tree.
#include "peer_tools.h"
#include "tests/support/FileOracle.h"

#include "recorder/tools/dfu_device.h"
#include "recorder/tools/dfu_programmer.h"
#include "recorder/tools/firmware.h"
#include "recorder/tools/terminal.h"
#include "recorder/tools/usb_lists.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <map>

using namespace rtools;

namespace {

// Sleeping moves the time straight to its target and cannot move it back, so time-outs of several
// seconds pass at once and give the same result on each run.
class FakeClock : public TerminalClock {
public:
    double nowUs() override { return t; }
    void sleepUntilUs(double us) override { t = std::max(t, us); }
    double t = 1e6;
};

// A port whose far side is a script: bytes to deliver, or an endless stream.
class FakePort : public TerminalPort {
public:
    bool open(const QString &) override { return true; }
    void close() override {}
    void setBaud(int) override {}
    int32_t waiting() override
    {
        // The endless stream reports 64 bytes however many were read, so a reader that waits for
        // silence would not return.
        if (stream)
            return 64;
        return int32_t(incoming.size());
    }
    int32_t read(uint8_t *buf, int32_t count) override
    {
        if (stream) {
            std::fill(buf, buf + count, uint8_t('s'));
            streamed += count;
            return count;
        }
        // Like a real port, the read may hand over fewer bytes than asked for, down to 0 when the
        // script is used up.
        int32_t n = 0;
        while (n < count && !incoming.empty()) {
            buf[n++] = incoming.front();
            incoming.pop_front();
        }
        return n;
    }
    void write(const QByteArray &bytes) override
    {
        // The bytes are recorded before the hook runs. A hook that calls give() therefore has its
        // reply queued by the time the code under test reads again.
        written += bytes;
        if (onWrite)
            onWrite(bytes);
    }
    void skip() override { incoming.clear(); }
    int32_t identify() override { return identifyResult; }
    // The command goes into the same record as the written bytes, so a test can see where it falls
    // among them.
    void setClock() override { written += "C000000010101\r"; }
    void give(const QByteArray &b) { incoming.insert(incoming.end(), b.begin(), b.end()); }

    std::deque<uint8_t> incoming;
    QByteArray written;
    bool stream = false;
    int64_t streamed = 0;
    int32_t identifyResult = 0;
    std::function<void(const QByteArray &)> onWrite;
};

class FakeView : public TerminalView {
public:
    void append(const QString &t) override { text += t; }
    void setText(const QString &t) override { text = t; }
    qsizetype length() const override { return text.size(); }
    QString text;
};

class FakeConfig : public TerminalConfig {
public:
    QString progpath() const override { return path; }
    void setProgpath(const QString &p) override { path = p; }
    QString progpath1() const override { return hex; }
    void setProgpath1(const QString &p) override { hex = p; }
    void save() override { ++saves; }
    // The two fixed names are what the "sd" line is expected to list, numbered from 1.
    QStringList refreshSerialList() override { return {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")}; }
    QString sport1() const override { return QString(); }
    int maxbaud() const override { return 0; }
    QString path;
    QString hex;
    int saves = 0;
};

// The terminal is declared last because it is handed the four fakes above it: they are built
// before it and destroyed after it. A test reaches both sides through one Rig, and setUp leaves
// the first prompt "C: " in the view.
struct Rig {
    FakePort port;
    FakeClock clock;
    FakeView view;
    FakeConfig config;
    Terminal term{port, clock, view, config};
    Rig() { term.setUp(QString()); }
};

TEST(TerminalReceive, ChunksAreShownAsTheirModesSay)
{
    // The length 5 is passed with "AB\0CD" because the QByteArray constructor would otherwise stop
    // at the zero byte and the case would test nothing. For 7-bit mode, 0xC1 & 0x7F = 0x41, which
    // is 'A'.
    struct Case {
        const char *what;
        QByteArray bytes;
        bool hex;
        bool seven;
        QString shown;
    } cases[] = {
        {"a C string ends at its zero byte", QByteArray("AB\0CD", 5), false, false, QStringLiteral("AB")},
        {"a smart-meter chunk is not shown", QByteArray(4, '\x1b'), false, false, QString()},
        {"hex mode shows it", QByteArray(4, '\x1b'), true, false, QStringLiteral("1b 1b 1b 1b ")},
        {"7-bit mode clears bit 7", QByteArray("\xc1"), false, true, QStringLiteral("A")},
        {"plain text", QByteArray("ok\r\n"), false, false, QStringLiteral("ok\r\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new Rig for each case keeps the modes and the text of one case out of the next; the
        // expected text can then start with the one prompt from setUp.
        Rig rig;
        rig.term.setHexMode(c.hex);
        rig.term.setSevenBitMode(c.seven);
        rig.port.give(c.bytes);
        EXPECT_TRUE(rig.term.receiveTick());
        EXPECT_EQ(rig.view.text, QStringLiteral("C: ") + c.shown);
        EXPECT_EQ(tcount, 0);
    }
}

TEST(TerminalReceive, AFullScreenIsEmptiedAndThePromptFollowsOneQuietSecond)
{
    Rig rig;
    // Forty idle ticks are twice the quiet time that brings a prompt further down, so the missing
    // prompt comes from the silence of the port and not from too short a wait.
    for (int i = 0; i < 40; ++i)
        EXPECT_FALSE(rig.term.receiveTick());
    EXPECT_EQ(rig.view.text, QStringLiteral("C: ")) << "no prompt before the recorder said something";
    // With 10001 characters on the screen, the next chunk replaces the text instead of being
    // appended to it.
    rig.view.text = QString(10001, QLatin1Char('x'));
    rig.port.give("new");
    rig.term.receiveTick();
    EXPECT_EQ(rig.view.text, QStringLiteral("new"));
    // The prompt is due on the twentieth idle tick after the last chunk: 19 ticks leave the text
    // alone and the one after them adds "C: ".
    for (int i = 0; i < 19; ++i)
        rig.term.receiveTick();
    EXPECT_EQ(rig.view.text, QStringLiteral("new"));
    rig.term.receiveTick();
    EXPECT_EQ(rig.view.text, QStringLiteral("newC: "));
}

TEST(TerminalReceive, FinishedLinesLoseThePromptAndShortOnesAreNotRemembered)
{
    Rig rig;
    // lastline is a global that outlives the Rig, so it is emptied before the test relies on it.
    lastline.clear();
    // The prompt is removed with or without its blank, and the recorder gets the rest with a
    // carriage return. The one-character line further down is sent too, but "abc" stays the
    // remembered line.
    rig.term.finishLine(QStringLiteral("C:abc"));
    EXPECT_EQ(rig.port.written, QByteArray("abc\r"));
    EXPECT_EQ(lastline, QStringLiteral("abc"));
    rig.term.finishLine(QStringLiteral("C: x"));
    EXPECT_EQ(lastline, QStringLiteral("abc"));
    EXPECT_EQ(rig.port.written, QByteArray("abc\rx\r"));
    rig.term.finishLine(QStringLiteral("C: sd"));
    EXPECT_TRUE(rig.view.text.endsWith(QLatin1String("1: /dev/ttyS0\n2: /dev/ttyUSB0\n")));
    // A single dot switches to mode 1. Typed characters then go to the port one by one, with the
    // line feed sent as a carriage return.
    rig.term.CheckLine(QStringLiteral("."));
    EXPECT_EQ(rig.term.mode(), 1);
    rig.term.typeDirect(QStringLiteral("a"));
    rig.term.typeDirect(QStringLiteral("\n"));
    EXPECT_TRUE(rig.port.written.endsWith("a\r"));
}

TEST(TerminalReceive, ReplyCollectionAlwaysEnds)
{
    Rig rig;
    rig.port.stream = true;
    // The port has 64 more bytes at every poll, so the collection has to stop by size: at most 256
    // bytes may be returned and no more than that taken from the port.
    const QByteArray got = rig.term.GetSerString(5000, 1000);
    EXPECT_LE(got.size(), 256);
    EXPECT_LE(rig.port.streamed, 256);
    // A recorder that trickles one byte now and then: the collection ends a few seconds after its time-out.
    Rig trickle;
    int calls = 0;
    class Trickle : public FakePort {
    public:
        // One poll in a thousand reports a byte. A collection that restarted its full waiting time
        // at each sign of life would run on without end.
        int32_t waiting() override { return (++*calls % 1000) == 0 ? 1 : 0; }
        int *calls = nullptr;
    } port;
    port.calls = &calls;
    Terminal t(port, trickle.clock, trickle.view, trickle.config);
    const double start = trickle.clock.nowMs();
    t.GetSerString(100, 1000);
    // The limit is measured on the fake clock: the 100 ms time-out plus five seconds for the
    // trickle.
    EXPECT_LT(trickle.clock.nowMs() - start, 100 + 5000);
}

// The bootloader that never says "OK": about ten restarts, then the update gives up.
TEST(Bootloader, TheFirstOkIsWaitedForABoundedNumberOfRestarts)
{
    QTemporaryDir dir;
    Rig rig;
    rig.config.path = dir.path();
    // The file exists and holds two full blocks, so the update can fail here because of the silent
    // bootloader alone.
    writeFile(dir.filePath(QStringLiteral("firmware.bin")), QByteArray(1024, 'x'));
    const QString name = QStringLiteral("firmware.bin");
    EXPECT_EQ(UpdateFirmware(rig.term, &name), -1);
    // The first start command is followed by BOOT_RESTARTS repeats, and the view must show one
    // message for each repeat.
    EXPECT_EQ(rig.port.written.count("Oboot\r"), 1 + BOOT_RESTARTS);
    EXPECT_EQ(rig.view.text.count(QLatin1String("Restart from bootloader\n")), BOOT_RESTARTS);
    EXPECT_TRUE(rig.view.text.contains(QLatin1String("update cancelled")));
    // A transfer opens with 'F', as the next test shows, so its absence proves that no firmware
    // byte was sent to a bootloader that did not answer.
    EXPECT_FALSE(rig.port.written.contains('F'));
}

TEST(Bootloader, BlocksCarryTheirSumAndAShortTailIsNotSent)
{
    QTemporaryDir dir;
    Rig rig;
    rig.config.path = dir.path();
    // The image has 1000 bytes: one full block of 512 and a tail of 488 that falls short of a
    // second one.
    writeFile(dir.filePath(QStringLiteral("image.bin")), QByteArray(512, char(0xFF)) + QByteArray(488, 'a'));
    rig.port.onWrite = [&rig](const QByteArray &b) {
        // The fake bootloader acknowledges the start command and the block sum, which arrives as a
        // write of exactly eight digits. The other writes get no reply.
        if (b == "Oboot\r" || b.size() == 8)
            rig.port.give("OK");
    };
    // Blanks in front and the line end behind the name must be stripped before the file is opened;
    // the closing message shows the bare name.
    const QString name = QStringLiteral("  image.bin\r\n");
    EXPECT_EQ(UpdateFirmware(rig.term, &name), 0);
    const QByteArray w = rig.port.written;
    const qsizetype at = w.indexOf("Oboot\r") + 6;
    // Each byte travels as two hex digits, so 512 bytes of 0xFF become 1024 times 'f'. Their sum
    // is 512 * 255 = 130560, or 0001fe00.
    EXPECT_EQ(w.mid(at), "F" + QByteArray(1024, 'f') + "0001fe00\r");
    EXPECT_TRUE(rig.view.text.contains(QLatin1String("Bytes sent: 512\n")));
    EXPECT_FALSE(rig.view.text.contains(QLatin1String("Bytes sent: 1024\n")));
    EXPECT_TRUE(rig.view.text.contains(QLatin1String("\nFile 'image.bin' has been transfered\n")));
}

// ---- The image builder ----

class FixedRandom : public RandomSource {
public:
    explicit FixedRandom(uint8_t v) : value(v) {}
    void fill(uint8_t *d, size_t n) override
    {
        // The bytes an AVR program starts with: a detection that read fill bytes would find them.
        for (size_t i = 0; i < n; ++i)
            d[i] = (i % 2) ? 0x94 : value;
    }
    uint8_t value;
};

// Each test gets a folder with a key file and a random source that repeats itself, so the images
// come out the same on every run. The source is a member of the fixture, which is why TearDown
// must unhook it before the object goes away.
class Builder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        rig.config.path = dir.path();
        set_random_source(&random);
        // The key file is made readable by its owner alone, because wider permissions add a
        // warning to the view, which a later test provokes on purpose.
        write(QStringLiteral("keys.txt"), "KEY1: 000102030405060708090a0b0c0d0e0f\nSNUM: 12345678\n", true);
    }
    void TearDown() override { set_random_source(nullptr); }
    void write(const QString &name, const QByteArray &bytes, bool priv = false)
    {
        writeFile(dir.filePath(name), bytes);
        if (priv)
            QFile::setPermissions(dir.filePath(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Builds one Intel HEX record: length, address with the high byte first, type, data and a
    // checksum that brings the sum of all bytes to 0 modulo 256. The bytes 0C 94 at address 0 add
    // up to A2 with the length 02, so the checksum is 5E. A fix other than 0 spoils it.
    static QByteArray record(int type, uint16_t address, const QByteArray &data, int fix = 0)
    {
        QByteArray r;
        r.append(char(data.size())).append(char(address >> 8)).append(char(address)).append(char(type)).append(data);
        uint8_t sum = 0;
        for (char c : r)
            sum = uint8_t(sum + uint8_t(c));
        r.append(char(uint8_t(-sum + fix)));
        return ":" + r.toHex().toUpper() + "\n";
    }
    QByteArray image(const QString &name) const
    {
        QFile f(dir.filePath(name));
        // A missing file reads as empty, so a size of 0 in the tests stands for no image.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
    Rig rig;
    // Together with the 0x94 at odd places, 0x0C makes the fill bytes look like the start of an
    // AVR program. The case without a target depends on this.
    FixedRandom random{0x0C};
};

TEST_F(Builder, TargetsAndImageSizes)
{
    // Sizes are 1024 bytes plus the program rounded up to whole blocks of 512. From 0x4000 to
    // 0x5100 are 0x1100 bytes, rounded to 0x1200. With the type 02 record, segment 0x1000 times 16
    // puts the four bytes at 0x10000, so the end 0x10004 becomes 0x10200. In the refused SAM7S256
    // case the last data record lies at 0x0100, below the program start at 0x4000.
    struct Case {
        const char *what;
        QByteArray hex;
        const char *message;
        qsizetype size; // -1: no image
    } cases[] = {
        {"AVR of exactly 512 bytes", record(0, 0, QByteArray("\x0c\x94", 2)) + record(0, 0x1F0, QByteArray(16, 'a')),
         "File Type is AVR!\n\n", 1024 + 512},
        {"SAM7S256 ending at 0x5100", record(0, 0x4000, QByteArray("\x00\x00\x00\xea", 4)) + record(0, 0x50F0, QByteArray(16, 'b')),
         "File Type is Atmel SAM7S256 ARM!\n\n", 1024 + 0x1200},
        {"SAM7S64", record(0, 0x1000, QByteArray("\x00\x00\x00\xea", 4)), "File Type is Atmel SAM7S64 ARM!\n\n", 1024 + 512},
        {"SAM7S256 that ends inside its boot section",
         record(4, 0, QByteArray("\x00\x00", 2)) + record(0, 0x4000, QByteArray("\x00\x00\x00\xea", 4)) +
             record(0, 0x0100, QByteArray(1, 'c')),
         "ends inside the boot section", -1},
        {"fill bytes are never a target", record(0, 0x10, QByteArray(16, 'd')), "Unknown Hex File!\n\n", -1},
        {"type 02 moves the data up by 0x10000",
         record(0, 0, QByteArray("\x0c\x94", 2)) + record(2, 0, QByteArray("\x10\x00", 2)) + record(0, 0x0000, QByteArray(4, 'e')),
         "File Type is AVR!\n\n", 1024 + 0x10200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one output name. An image left by the case before would make a refusal
        // look like a success.
        QFile::remove(dir.filePath(QStringLiteral("t.bin")));
        write(QStringLiteral("t.hex"), c.hex + ":00000001FF\n");
        rig.view.text.clear();
        EXPECT_EQ(encryptmain(rig.term, QStringLiteral("t.hex")), c.size < 0 ? -1 : 0);
        EXPECT_TRUE(rig.view.text.contains(QLatin1String(c.message))) << qPrintable(rig.view.text);
        EXPECT_EQ(image(QStringLiteral("t.bin")).size(), c.size < 0 ? 0 : c.size);
    }
}

TEST_F(Builder, LpcImagesCarryTheBootSectionAndAZeroVectorSum)
{
    QByteArray vectors(32, '\0');
    // The pattern must not add up to zero by itself: the lowest bytes of the eight vectors, 3, 39
    // and so on to 255, sum to 1032. A zero sum at the end therefore shows that the builder
    // adjusted the vectors.
    for (int i = 0; i < 32; ++i)
        vectors[i] = char(i * 9 + 3);
    // The first word becomes 0xE59FF003 in little-endian order, an ARM instruction that loads the
    // program counter, as vector tables commonly hold.
    vectors[1] = char(0xF0);
    vectors[2] = char(0x9F);
    vectors[3] = char(0xE5);
    write(QStringLiteral("lpc.hex"), record(0, 0, vectors.left(16)) + record(0, 16, vectors.mid(16)) + ":00000001FF\n");
    // The type 04 record sets the upper address half to 0x4000, so the boot section's bytes belong
    // at 0x40002000.
    write(QStringLiteral("ArmBoot.hex"), record(4, 0, QByteArray("\x40\x00", 2)) + record(0, 0x2000, QByteArray(16, 'B')) +
                                             ":00000001FF\n");
    ASSERT_EQ(encryptmain(rig.term, QStringLiteral("lpc.hex")), 0) << qPrintable(rig.view.text);
    EXPECT_TRUE(rig.view.text.contains(QLatin1String("File Type is LPC ARM!\n\n")));
    EXPECT_TRUE(rig.view.text.contains(QLatin1String("Writing LPC Bootloader section\n")));
    const QByteArray img = image(QStringLiteral("lpc.bin"));
    // The program follows 9216 bytes, 8192 more than in the images of the other targets, and its
    // 32 bytes fill one block of 512.
    ASSERT_EQ(img.size(), 9216 + 512);
    // Decipher the program's first block pairs and add the eight vectors.
    const uint32_t key[4] = {0x00010203, 0x04050607, 0x08090a0b, 0x0c0d0e0f};
    uint32_t sum = 0;
    // Four blocks of 8 bytes cover the 32 bytes of vectors. Each block is deciphered on its own,
    // without any value carried over from the one before.
    for (int b = 0; b < 4; ++b) {
        const auto *p = reinterpret_cast<const uint8_t *>(img.constData()) + 9216 + 8 * b;
        uint32_t v[2] = {uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3],
                         uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7]};
        // XTEA backwards: the running sum starts at its final value of 32 steps, and each round
        // undoes v1 first, then the sum, then v0. Another order would not invert the encryption.
        uint32_t v0 = v[0], v1 = v[1], s = 0x9E3779B9u * 32;
        for (int i = 0; i < 32; ++i) {
            v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (s + key[(s >> 11) & 3]);
            s -= 0x9E3779B9u;
            v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (s + key[s & 3]);
        }
        for (uint32_t w : {v0, v1}) {
            // Back to the little-endian vector word the bytes held.
            const uint32_t le = (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
            sum += le;
        }
    }
    // The sum wraps at 32 bits. The boot ROM of LPC ARM chips takes the flash for a valid program
    // when its eight vectors add up to zero.
    EXPECT_EQ(sum, 0u);
}

TEST_F(Builder, DamagedInputIsReportedAndBoundsAreKept)
{
    const QByteArray avr = record(0, 0, QByteArray("\x0c\x94", 2));
    // These faults are reported and counted, yet the image is still built, so the result stays 0.
    // The type 04 value 0x0004 moves the base to 0x40000, which is beyond the program memory.
    struct Case {
        const char *what;
        QByteArray hex;
        const char *message;
        int result;
    } cases[] = {
        {"a wrong checksum still lands", avr + record(0, 0x10, QByteArray(4, 'x'), 1), "Checksum error\n", 0},
        {"an offset beyond the program memory", avr + record(4, 0, QByteArray("\x00\x04", 2)) + record(0, 0, QByteArray(2, 'y')),
         "Offset error\n", 0},
        {"a line over 127 characters", avr + ":" + QByteArray(140, '0') + "\n", "Line too long\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write(QStringLiteral("d.hex"), c.hex + ":00000001FF\n");
        rig.view.text.clear();
        // The caller receives the number of errors through the pointer; one damaged line must
        // count once.
        int errors = 0;
        EXPECT_EQ(encryptmain(rig.term, QStringLiteral("d.hex"), &errors), c.result);
        EXPECT_TRUE(rig.view.text.contains(QLatin1String(c.message))) << qPrintable(rig.view.text);
        EXPECT_EQ(errors, 1);
    }
    // A key table slot above 0F and an output name over 63 characters are refused.
    write(QStringLiteral("keys.txt"),
          "KEY1: 000102030405060708090a0b0c0d0e0f\nKEY8: 10 " + QByteArray(64, 'a') + "\n", false);
    // Read access for group and others must cause a warning but no refusal, since the image below
    // is still built.
    QFile(dir.filePath(QStringLiteral("keys.txt"))).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                   QFileDevice::ReadGroup | QFileDevice::ReadOther);
    write(QStringLiteral("d.hex"), avr + ":00000001FF\n");
    rig.view.text.clear();
    EXPECT_EQ(encryptmain(rig.term, QStringLiteral("d.hex")), 0);
    EXPECT_TRUE(rig.view.text.contains(QLatin1String("key table slot 10 does not exist")));
    EXPECT_TRUE(rig.view.text.contains(QLatin1String("Warning: 'keys.txt' can be read by other users")));
    // The view must not repeat key material: the tail of KEY1 may not appear in upper or lower
    // case.
    EXPECT_FALSE(rig.view.text.contains(QLatin1String("0a0b0c0d0e0f"), Qt::CaseInsensitive));
    // Without its extension the name has 64 characters, one above the limit.
    const QString longName = QString(64, QLatin1Char('n')) + QStringLiteral(".hex");
    write(longName, avr + ":00000001FF\n");
    EXPECT_EQ(encryptmain(rig.term, longName), -1);
    EXPECT_TRUE(rig.view.text.contains(QLatin1String("longer than 63 characters")));
}

// ---- The DFU programmer on a simulated AVR32 bootloader ----

struct Transfer {
    uint8_t type;
    uint8_t request;
    uint16_t value;
    // Filled for requests of type 0x21 with a length, those that send data to the device. For
    // reads it stays empty.
    QByteArray data;
};

// Plays the device side of the protocol on plain byte arrays. Download commands choose a memory
// unit, a 64 KB page and a read address, or erase and program; uploads then return bytes from that
// position. Every control transfer is logged before it is served, so tests can check both the
// resulting memory and the exact sequence of requests.
class FakeAvr32 : public UsbBackend {
public:
    FakeAvr32() : memory(0x40000, char(0xFF))
    {
        // The lowest 0x2000 bytes carry a pattern without 0xFF, so a test can tell them from
        // erased flash and notice when they are overwritten.
        for (int i = 0; i < 0x2000; ++i)
            memory[i] = char(i & 0x7F); // the bootloader
    }
    int scan() override { return 0; }
    std::vector<UsbDeviceEntry> devices() override
    {
        if (!present)
            return {};
        UsbDeviceEntry e;
        e.vendor = 0x03EB;
        e.product = 0x2FF6;
        e.configurations = {{UsbAltSetting{0, 0xFE, 0x01}}};
        // A stranger comes first in the list, and open() accepts index 1 alone. Code that took the
        // first device without comparing the ids would fail.
        return {UsbDeviceEntry{0x1234, 0x5678, {}}, e};
    }
    bool open(size_t i) override { return i == 1; }
    bool setConfiguration(int) override { return true; }
    bool claimInterface(int) override { return true; }
    bool releaseInterface(int) override { return true; }
    bool close() override { return true; }
    bool reset() override { return true; }
    int control(uint8_t type, uint8_t request, uint16_t value, uint16_t, uint8_t *data, uint16_t length, unsigned) override
    {
        Transfer t{type, request, value, QByteArray()};
        if (type == 0x21 && length)
            t.data = QByteArray(reinterpret_cast<const char *>(data), length);
        log.push_back(t);
        switch (request) {
        case 0: // DETACH
            state = 2;
            return 0;
        case 1:
            return dnload(t.data);
        case 2: {
            // Unit 0 is the flash, addressed by page * 0x10000 plus the read address. The other
            // units are small arrays without pages.
            for (int i = 0; i < length; ++i)
                data[i] = uint8_t(unit == 0 ? memory[int(page * 0x10000 + readFrom + i)] : units[unit][readFrom + i]);
            return length;
        }
        case 3: {
            // The status reply has six bytes: status 0 for no error, three bytes of zero waiting
            // time, the state, and a string index. State 2 is the idle state of DFU.
            const uint8_t st[6] = {0, 0, 0, 0, uint8_t(state), 0};
            std::memcpy(data, st, 6);
            return 6;
        }
        default:
            return 0;
        }
    }
    int dnload(const QByteArray &d)
    {
        const auto *p = reinterpret_cast<const uint8_t *>(d.constData());
        // An empty download carries no command and leaves the memory alone. It must be caught
        // before p[0] is looked at.
        if (d.isEmpty())
            return 0;
        if (p[0] == 0x06 && p[1] == 0x03 && p[2] == 0x00)
            unit = p[3];
        else if (p[0] == 0x06 && p[1] == 0x03 && p[2] == 0x01)
            page = p[3] << 8 | p[4];
        else if (p[0] == 0x03 && p[1] == 0x00)
            readFrom = p[2] << 8 | p[3];
        else if (p[0] == 0x04 && p[1] == 0x00)
            std::fill(memory.begin() + 0x2000, memory.end(), char(0xFF));
        else if (p[0] == 0x01) {
            // Start and end are 16-bit offsets within the selected page with the high byte first,
            // and the end is inclusive. That is why the copy runs to e - s and includes it.
            const int s = p[2] << 8 | p[3], e = p[4] << 8 | p[5];
            // The data begins after 64 bytes plus the start's offset within its 64-byte unit. For
            // a start of 0x2345 that offset is 5, so the first data byte is at 69.
            const int header = 64 + s % 64;
            for (int i = 0; i <= e - s; ++i)
                memory[page * 0x10000 + s + i] = d[header + i];
            blocks.push_back(d.size());
        }
        return int(d.size());
    }
    QByteArray memory;
    // Unit 3 supplies the fuse values and unit 5 the identification; its first byte 0x58 is the
    // manufacturer code the tests look for.
    std::map<int, QByteArray> units{{3, QByteArray(32, '\0')}, {4, QByteArray("\x01\x02\x03", 3)},
                                    {5, QByteArray("\x58\x2f\xe0\x11", 4)}};
    int unit = 0, page = 0, readFrom = 0, state = 2;
    bool present = true;
    std::vector<Transfer> log;
    // The whole length of each programming block, with header and suffix, in the order of arrival.
    std::vector<int> blocks;
};

class Dfu : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        rig.config.path = dir.path();
        set_usb_backend(&device);
        // typflg is a global and decides the target type, so each test starts from the same one.
        typflg = 0;
    }
    // The backend is a member of the fixture and must be unhooked before it is destroyed.
    void TearDown() override { set_usb_backend(nullptr); }
    QTemporaryDir dir;
    Rig rig;
    FakeAvr32 device;
};

TEST_F(Dfu, RequestsBecomeArgumentLists)
{
    // The flag picks the target: 0 gives at32uc3b1128, 1 gives at32uc3b0256. A flash request
    // without a name falls back to firmware.hex, and with one the blank after the letter leaves an
    // empty word in the list. Seven words are too many and give an empty list.
    struct Case {
        const char *request;
        int16_t flag;
        QStringList args;
    } cases[] = {
        {"e", 0, {"avr32 dfu", "at32uc3b1128", "erase"}},
        {"d", 1, {"avr32 dfu", "at32uc3b0256", "dump"}},
        {"f x.hex", 0, {"avr32 dfu", "at32uc3b1128", "flash", "", "x.hex", "--suppress-bootloader-mem"}},
        {"f", 0, {"avr32 dfu", "at32uc3b1128", "flash", "firmware.hex", "--suppress-bootloader-mem"}},
        {"getfuse BODEN", 0, {"avr32 dfu", "at32uc3b1128", "getfuse", "BODEN"}},
        {"reset", 0, {"avr32 dfu", "at32uc3b1128", "get", "product-revision"}},
        {"setfuse", 0, {"avr32 dfu", "at32uc3b1128", "start"}},
        {" x", 0, {"avr32 dfu", "at32uc3b1128", "", "x"}},
        {"a b c d e f g", 0, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dfu_arguments(QString::fromLatin1(c.request), c.flag), c.args) << c.request;
}

TEST_F(Dfu, FlashValidateAndDumpRoundTrip)
{
    QByteArray hex;
    // Data in the bootloader range (dropped), a run across the 64 KB page end.
    auto rec = [](int type, uint16_t a, const QByteArray &d) {
        QByteArray r;
        r.append(char(d.size())).append(char(a >> 8)).append(char(a)).append(char(type)).append(d);
        uint8_t s = 0;
        for (char ch : r)
            s = uint8_t(s + uint8_t(ch));
        r.append(char(uint8_t(-s)));
        return ":" + r.toHex() + "\r\n";
    };
    // These 16 bytes lie below 0x2000. The programmer must leave them out, because a flash request
    // from the terminal suppresses the bootloader memory.
    hex += rec(0, 0x0100, QByteArray(16, 'z'));
    // 512 bytes in a row, half of them on each side of 0x10000. Record addresses have 16 bits, so
    // a type 04 record has to raise the upper half at the page end.
    for (uint32_t a = 0xFF00; a < 0x10100; a += 16) {
        if (a == 0x10000)
            hex += rec(4, 0, QByteArray("\x00\x01", 2));
        QByteArray d(16, '\0');
        for (int i = 0; i < 16; ++i)
            d[i] = char((a + i) * 3);
        hex += rec(0, uint16_t(a & 0xFFFF), d);
    }
    hex += ":00000001FF\n";
    writeFile(dir.filePath(QStringLiteral("fw.hex")), hex);
    rig.term.CheckLine(QStringLiteral("udf fw.hex"));
    EXPECT_TRUE(rig.view.text.contains(QLatin1String("Validating...\n"))) << qPrintable(rig.view.text);
    // The count includes the 16 dropped bytes: 16 + 512 = 528. The share refers to the flash above
    // the bootloader, 0x20000 - 0x2000 = 122880 bytes, which gives 0.43%.
    EXPECT_TRUE(rig.view.text.contains(QLatin1String("528 bytes used (0.43%)\n"))) << qPrintable(rig.view.text);
    EXPECT_FALSE(rig.view.text.contains(QLatin1String("did not validate")));
    // The run is split at the page end, as a block can address one page. Both starts are multiples
    // of 64, so each block has 64 bytes of header, 256 of data and 16 of suffix.
    EXPECT_EQ(device.blocks, (std::vector<int>{64 + 256 + 16, 64 + 256 + 16}));
    EXPECT_EQ(device.memory[0x100], char(0x00)) << "the bootloader is left alone";
    rig.term.CheckLine(QStringLiteral("udd"));
    QFile dump(dir.filePath(QStringLiteral("dump.bin")));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QByteArray all = dump.readAll();
    // The dump covers the 128 KB of the chosen target, although the simulated flash is twice that
    // size.
    ASSERT_EQ(all.size(), 0x20000);
    // The bootloader range comes out as 0xFF and not as the pattern the device holds there.
    EXPECT_EQ(all.left(0x2000), QByteArray(0x2000, char(0xFF)));
    EXPECT_EQ(all.mid(0x2000), device.memory.mid(0x2000, 0x20000 - 0x2000));
    EXPECT_TRUE(rig.view.text.contains(QLatin1String("Request dumped to dump.bin!\n")));
}

TEST_F(Dfu, OneByteAboveThe64KPageAndLongRuns)
{
    dfu_device_t d;
    d.type = 2;
    ASSERT_TRUE(dfu_device_init(0x03EB, 0x2FF6, d, false, true));
    // One 16-bit cell per flash byte, so that 0xFFFF can mark an address without data while 0xFF
    // remains a valid byte.
    std::vector<uint16_t> image(0x40000, 0xFFFF);
    image[0x12345] = 0x5A;
    // Opening the device may have caused transfers of its own; from here on the log holds those of
    // the flash call.
    device.log.clear();
    EXPECT_EQ(atmel_flash(d, image.data(), 0x2000, 0x40000, 512, false), 1);
    std::vector<QByteArray> dn;
    for (const Transfer &t : device.log)
        if (t.request == 1)
            dn.push_back(t.data);
    // The expected downloads select unit 0, page 0 and page 1, program the single byte and go back
    // to page 0.
    ASSERT_EQ(dn.size(), 5u);
    EXPECT_EQ(dn[0], QByteArray("\x06\x03\x00\x00", 4));
    EXPECT_EQ(dn[1], QByteArray("\x06\x03\x01\x00\x00", 5));
    EXPECT_EQ(dn[2], QByteArray("\x06\x03\x01\x00\x01", 5));
    // 64 + 5 bytes of header, as 0x2345 % 64 is 5, then one data byte and 16 bytes of suffix make
    // 86.
    EXPECT_EQ(dn[3].size(), 86);
    // Address 0x12345 is offset 0x2345 on page 1. Start and end are equal because the end is
    // inclusive.
    EXPECT_EQ(dn[3].left(6), QByteArray("\x01\x00\x23\x45\x23\x45", 6));
    EXPECT_EQ(dn[4], QByteArray("\x06\x03\x01\x00\x00", 5));
    // Consecutive wValue numbers.
    uint16_t last = 0;
    bool first = true;
    for (const Transfer &t : device.log)
        if (t.request == 1 || t.request == 2) {
            if (!first) {
                // Downloads and uploads share one running number, while the status requests
                // between them are left out. The cast lets the number wrap from 65535 to 0.
                EXPECT_EQ(t.value, uint16_t(last + 1));
            }
            last = t.value;
            first = false;
        }
    // 3000 bytes in a row: 1024, 1024, 952.
    std::fill(image.begin(), image.end(), 0xFFFF);
    for (int i = 0; i < 3000; ++i)
        image[0x3000 + i] = uint16_t(i & 0xFF);
    device.blocks.clear();
    EXPECT_EQ(atmel_flash(d, image.data(), 0x2000, 0x40000, 512, false), 3000);
    // A block takes at most 1024 data bytes, and 0x3000 and the following starts are multiples of
    // 64, so each header stays at 64 bytes.
    EXPECT_EQ(device.blocks, (std::vector<int>{64 + 1024 + 16, 64 + 1024 + 16, 64 + 952 + 16}));
    EXPECT_EQ(dfu_device_close(d), 0);
}

TEST_F(Dfu, InformationFusesStartAndMissingDevice)
{
    rig.term.CheckLine(QStringLiteral("udm"));
    EXPECT_TRUE(rig.view.text.contains(QLatin1String("Manufacturer Code: 0x58 (88)\n"))) << qPrintable(rig.view.text);
    // Byte 27 of the fuse unit holds BODEN; setting it to 1 proves that the value shown was read
    // from the device.
    device.units[3][27] = 1;
    rig.term.CheckLine(QStringLiteral("udgetfuse BODEN"));
    EXPECT_TRUE(rig.view.text.contains(QLatin1String("BOD Enable: 0x01 (1)\n")));
    rig.term.CheckLine(QStringLiteral("uds"));
    // The start request has to end with an empty download, the DFU sign that the transfer is over
    // and the program may run.
    EXPECT_EQ(device.log.back().request, 1);
    EXPECT_TRUE(device.log.back().data.isEmpty());
    rig.term.CheckLine(QStringLiteral("udbogus"));
    EXPECT_TRUE(rig.view.text.contains(QLatin1String("Usage: avr32 dfu target command")));
    EXPECT_TRUE(rig.view.text.contains(QLatin1String("        at32uc3c2512\n")));
    device.present = false;
    rig.view.text.clear();
    rig.term.CheckLine(QStringLiteral("ude"));
    // The view was cleared, so the whole text is compared: without a device, the one message must
    // appear and nothing else.
    EXPECT_EQ(rig.view.text, QStringLiteral("DFU Programmer: no device present.\n"));
    // These commands travel over USB, and nothing of them may reach the serial port.
    EXPECT_TRUE(rig.port.written.isEmpty());
}

// The debug level as the terminal passes it: after "--debug=" or as the word after "--debug" (also past the
// empty words of doubled blanks, and ahead of the command's parameter). Above 1 it prints the summary of
// the request and the command still runs; a missing or unreadable level prints the usage text instead and
// keeps the level it had.
TEST_F(Dfu, DebugLevelAsItsOwnWordOrAfterAnEqualsSign)
{
    struct Case {
        const char *line;
        int level; // the level afterwards
        bool runs; // the command ran (otherwise the usage text was printed)
    } cases[] = {
        {"udget manufacturer --debug=2", 2, true},
        {"udget manufacturer --debug 3", 3, true},
        {"udget manufacturer --debug  0x4", 4, true},
        {"udget --debug 5 manufacturer", 5, true},
        {"udget manufacturer --debug", 7, false},
        {"udget manufacturer --debug x", 7, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // No case asks for level 7, so finding it afterwards shows that a bad request left the
        // level alone.
        rtools::debug = 7;
        rig.view.text.clear();
        rig.term.CheckLine(QString::fromLatin1(c.line));
        EXPECT_EQ(rtools::debug, c.level);
        if (c.runs) {
            EXPECT_TRUE(rig.view.text.contains(QStringLiteral("      debug: %1\n").arg(c.level))) << qPrintable(rig.view.text);
            EXPECT_TRUE(rig.view.text.contains(QLatin1String("Manufacturer Code: 0x58 (88)\n"))) << qPrintable(rig.view.text);
            EXPECT_FALSE(rig.view.text.contains(QLatin1String("Usage:")));
        } else {
            EXPECT_TRUE(rig.view.text.contains(QLatin1String("Usage: avr32 dfu target command"))) << qPrintable(rig.view.text);
            EXPECT_FALSE(rig.view.text.contains(QLatin1String("Manufacturer Code")));
        }
    }
    // The level is a global and would add the summary to the output of later tests.
    rtools::debug = 0;
}

// The block suffix is the DFU file suffix of dfu-util's dfu-suffix, byte-reversed, with a zero CRC and
// DFU version 1.10.
TEST_F(Dfu, BlockSuffixMatchesDfuUtil)
{
    if (!have_program(QStringLiteral("dfu-suffix")))
        GTEST_SKIP() << "dfu-suffix is not installed";
    const QString path = dir.filePath(QStringLiteral("s.bin"));
    writeFile(path, "x");
    // The ids are given as ffff, which matches any device, and the suffix is appended to the
    // one-byte file.
    ASSERT_TRUE(run_peer(QStringLiteral("dfu-suffix"), {QStringLiteral("-v"), QStringLiteral("ffff"), QStringLiteral("-p"),
                                                        QStringLiteral("ffff"), QStringLiteral("-d"), QStringLiteral("ffff"),
                                                        QStringLiteral("-S"), QStringLiteral("0x0100"), QStringLiteral("-a"),
                                                        path})
                    .has_value());
    QByteArray suffix = readFile(path).right(16);
    // dfu-suffix writes DFU 1.00 only; the blocks carry 1.10 there, and no CRC.
    EXPECT_EQ(suffix.mid(6, 2), QByteArray("\x00\x01", 2));
    // Offset 6 holds the DFU version in little-endian order, so 10 01 is 1.10. The last four bytes
    // are the CRC.
    suffix.replace(6, 2, QByteArray("\x10\x01", 2));
    suffix.replace(12, 4, QByteArray(4, '\0'));
    std::reverse(suffix.begin(), suffix.end());
    dfu_device_t d;
    d.type = 2;
    ASSERT_TRUE(dfu_device_init(0x03EB, 0x2FF6, d, false, true));
    std::vector<uint16_t> image(0x40000, 0xFFFF);
    image[0x2000] = 1;
    device.log.clear();
    atmel_flash(d, image.data(), 0x2000, 0x40000, 512, false);
    QByteArray block;
    // The commands that select a unit or a page have 4 or 5 bytes; a length above 16 singles out
    // the programming block.
    for (const Transfer &t : device.log)
        if (t.request == 1 && t.data.size() > 16)
            block = t.data;
    EXPECT_EQ(block.right(16), suffix);
}

// ---- The storage serial numbers ----

TEST(UsbLists, StorageSerialsComeFromTheUsbDeviceAboveEachDisk)
{
    QTemporaryDir sys;
    QDir root(sys.path());
    // Builds one USB disk as sysfs shows it. The disk's device link points four levels below the
    // USB device's folder, so the lookup has to follow the link and climb until it finds idVendor.
    // A null serial leaves the file out altogether.
    auto usbDisk = [&](const QString &disk, const QString &usbdev, const QByteArray &serial) {
        const QString dev = QStringLiteral("devices/pci0000:00/usb1/%1").arg(usbdev);
        root.mkpath(dev + QStringLiteral("/%1:1.0/host0/target0/0:0:0:0").arg(usbdev));
        QFile(root.filePath(dev + QStringLiteral("/idVendor"))).open(QIODevice::WriteOnly);
        if (!serial.isNull()) {
            QFile s(root.filePath(dev + QStringLiteral("/serial")));
            s.open(QIODevice::WriteOnly);
            s.write(serial + "\n");
        }
        root.mkpath(QStringLiteral("block/") + disk);
        QFile::link(root.filePath(dev + QStringLiteral("/%1:1.0/host0/target0/0:0:0:0").arg(usbdev)),
                    root.filePath(QStringLiteral("block/%1/device").arg(disk)));
    };
    usbDisk(QStringLiteral("sdb"), QStringLiteral("1-1"), "ab12cd");
    usbDisk(QStringLiteral("sdc"), QStringLiteral("1-2"), "XY99");
    // The same layout on an ATA bus has no idVendor above it, so sda must not show up in the list,
    // and it must not end the list either.
    root.mkpath(QStringLiteral("devices/pci0000:00/ata1/host1/target1/1:0:0:0"));
    root.mkpath(QStringLiteral("block/sda"));
    QFile::link(root.filePath(QStringLiteral("devices/pci0000:00/ata1/host1/target1/1:0:0:0")),
                root.filePath(QStringLiteral("block/sda/device")));
    EXPECT_EQ(usb_storage_serials(sys.path()), (QStringList{QStringLiteral("AB12CD"), QStringLiteral("XY99")}));
    // The index counts from 0 over the disks that were listed. One past the end gives an empty
    // string.
    EXPECT_EQ(GetUSBStickSerial(1, sys.path()), QStringLiteral("XY99"));
    EXPECT_EQ(GetUSBStickSerial(2, sys.path()), QString());
    // By name, sdbb falls between sdb and sdc. The list therefore ends after the first serial
    // number, and sdc is no longer reached.
    usbDisk(QStringLiteral("sdbb"), QStringLiteral("1-3"), QByteArray());
    EXPECT_EQ(usb_storage_serials(sys.path()).size(), 1) << "the list ends at a disk without a serial number";

    // The serial number is the part after the second '#', cut at the '&' and turned to upper case.
    // A path with fewer parts gives an empty string.
    EXPECT_EQ(ExtractSerial(QStringLiteral("\\\\?\\usbstor#disk&ven_x&prod_y&rev_1#0012ab&0#{53f56307}")),
              QStringLiteral("0012AB"));
    EXPECT_EQ(ExtractSerial(QStringLiteral("usbstor#disk")), QString());
}

} // namespace
