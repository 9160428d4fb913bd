// The HEX reader, the XTEA image builder and the bootloader update.
#include "recorder/tools/firmware.h"

#include "recorder/tools/terminal.h"

#include "recorder/hex_digit.h"
#include "engine/script_file.h"
#include "engine/whole_file.h"

#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace rtools {

namespace {

// Turns a recorder's Intel HEX build into an enciphered image and sends such an image over the
// terminal's port to the bootloader. ReadHex lays the records over a noise-filled buffer,
// encryptmain detects the processor from the first instructions, enciphers everything with the
// keys from keys.txt and writes the .bin file, and upload sends that file in checksummed blocks.
// UpdateFirmware chains these steps for a hex file, or goes straight to upload when given an image
// name. The steps hand over through files in the terminal's default path, so the image name must
// be derived the same way in each. Messages go out through myprintf, and failed writes are counted
// in unwrittenFiles.
constexpr uint32_t XTEA_DELTA = 0x9E3779B9;
constexpr int BLOCK = 512;
// Sixteen slots of 32 bytes, filled one slot at a time by the KEY8 lines of keys.txt.
constexpr int KEY8_SIZE = 512;
constexpr double BOOT_FIRST_OK_MS = 5000;
constexpr double BOOT_RESTART_PAUSE_MS = 3000;
constexpr double BLOCK_OK_MS = 500;
// The minimum spacing of the characters of a block: 512 bytes are 1024 hex digits, so a block
// takes at least 1024 * 300 us = 307.2 ms to send.
constexpr double CHAR_PACE_US = 300;

class SystemRandom : public RandomSource {
public:
    SystemRandom()
    {
        // The generator is seeded once, when systemRandom() first constructs it; later fills
        // continue the same sequence.
        std::random_device rd;
        state = (uint64_t(rd()) << 32) ^ rd() ^ 0x9E3779B97F4A7C15ull;
    }
    void fill(uint8_t *data, size_t length) override
    {
        // xorshift64*: fast noise for the unused parts of the buffers.
        size_t i = 0;
        while (i < length) {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            uint64_t v = state * 0x2545F4914F6CDD1Dull;
            // Each 64-bit value yields eight bytes, lowest first; when length is not a multiple of
            // eight, the rest of the last value is dropped.
            for (int k = 0; k < 8 && i < length; ++k, ++i, v >>= 8)
                data[i] = uint8_t(v);
        }
    }

private:
    uint64_t state;
};

// Not owned. encryptmain picks its source once at the start, so a source set here must live until
// that build has ended.
RandomSource *randomSource = nullptr;

// Two hex digits; -1 when they are not both hex digits.
int getbyte(const char *s)
{
    // The second character is read only when the first is a digit, so a string that ends early is
    // not read past its terminating zero. "1A" gives 1 * 16 + 10 = 26.
    const int h = hex_digit(s[0]);
    const int l = h < 0 ? -1 : hex_digit(s[1]);
    return l < 0 ? -1 : h * 16 + l;
}

// Reads the lines of a text file: CR dropped, LF ends a line; a line longer than 4096 characters is
// returned cut with tooLong set. The file is read in pieces of 64 KB.
class LineReader {
public:
    explicit LineReader(QFile &f) : file(f) {}
    // Collects one line across as many 64 KB pieces as it spans. A last line without LF is still
    // returned with true; false comes only when nothing was left to read. An empty line also
    // returns true, so callers must not take an empty result for the end.
    bool next(QByteArray &line, bool &tooLong)
    {
        line.clear();
        tooLong = false;
        bool any = false;
        for (;;) {
            if (pos >= buf.size()) {
                buf = file.read(1 << 16);
                pos = 0;
                if (buf.isEmpty())
                    return any;
            }
            any = true;
            const qsizetype lf = buf.indexOf('\n', pos);
            const qsizetype end = lf < 0 ? buf.size() : lf;
            for (qsizetype i = pos; i < end; ++i) {
                const char c = buf[i];
                if (c == '\r')
                    continue;
                if (line.size() < 4096)
                    line.append(c);
                else
                    tooLong = true;
            }
            // Steps over the LF when there was one; otherwise the piece is used up and the next
            // turn of the loop reads another.
            pos = end + (lf < 0 ? 0 : 1);
            if (lf >= 0)
                return true;
        }
    }

private:
    QFile &file;
    QByteArray buf;
    qsizetype pos = 0;
};

uint32_t be32(const uint8_t *p)
{
    // Each byte is widened to 32 unsigned bits before its shift: as a plain int, 0x80 << 24 would
    // run into the sign bit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void put_le32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void wipe(void *p, size_t n)
{
    // The volatile access keeps the compiler from dropping these writes, which it may do for
    // memory that is not read again.
    volatile auto *v = static_cast<volatile uint8_t *>(p);
    for (size_t i = 0; i < n; ++i)
        v[i] = 0;
}

// The key material of one build, cleared when the build ends whatever its outcome.
struct Keys {
    uint32_t key1[4] = {};
    uint8_t key8[KEY8_SIZE] = {};
    uint32_t serial = 0;
    ~Keys()
    {
        wipe(key1, sizeof key1);
        wipe(key8, sizeof key8);
        wipe(&serial, sizeof serial);
    }
};

// Hex digits after the colon and optional blanks; false when fewer than count digits follow.
bool hex_digits(const QByteArray &line, qsizetype from, int count, QByteArray &out)
{
    qsizetype i = from;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (line.size() - i < count)
        return false;
    out = line.mid(i, count);
    for (char c : out)
        if (hex_digit(c) < 0)
            return false;
    return true;
}

// Reads keys.txt; false when it cannot be opened.
bool read_keys(const QString &path, const QString &inputPath, Keys &keys)
{
    QFile f;
    if (!open_script_file(f, path, MAX_TEXT_FILE_BYTES))
        return false;
    if (f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        myprintf("Warning: 'keys.txt' can be read by other users of this computer\n");
    LineReader reader(f);
    QByteArray line;
    QByteArray digits;
    bool tooLong = false;
    int number = 0;
    while (reader.next(line, tooLong)) {
        ++number;
        if (tooLong || line.size() > HEX_LINE_MAX) {
            myprintf(QStringLiteral("keys.txt: line %1 is too long and was ignored\n").arg(number));
            continue;
        }
        if (line.startsWith("SNUM:")) {
            if (!hex_digits(line, 5, 8, digits)) {
                myprintf(QStringLiteral("keys.txt: line %1 is not a serial number and was ignored\n").arg(number));
                continue;
            }
            keys.serial = uint32_t(digits.toULong(nullptr, 16));
            char text[48];
            std::snprintf(text, sizeof text, "Serial number: %08x\n\n", keys.serial);
            myprintf(text);
        } else if (line.startsWith("KEY1:")) {
            if (!hex_digits(line, 5, 32, digits)) {
                myprintf(QStringLiteral("keys.txt: line %1 is not a key and was ignored\n").arg(number));
                continue;
            }
            // The 32 digits are read as four words of eight digits, the leftmost becoming key1[0];
            // "00010203..." gives key1[0] = 0x00010203.
            for (int k = 0; k < 4; ++k)
                keys.key1[k] = uint32_t(digits.mid(k * 8, 8).toULong(nullptr, 16));
            wipe(digits.data(), size_t(digits.size()));
        } else if (line.startsWith("KEY8:")) {
            QByteArray slotText;
            if (!hex_digits(line, 5, 2, slotText)) {
                myprintf(QStringLiteral("keys.txt: line %1 is not a key table slot and was ignored\n").arg(number));
                continue;
            }
            const int slot = getbyte(slotText.constData());
            // Only blanks can stand between the colon and the slot digits, so the first match from
            // column 5 is the slot itself. In "KEY8: 0A..." it lies at 6 and the key digits are
            // looked for from 8.
            const qsizetype after = line.indexOf(slotText, 5) + 2;
            if (slot > 0x0F) {
                myprintf(QStringLiteral("keys.txt: key table slot %1 does not exist (00 to 0F)\n").arg(slot, 2, 16, QLatin1Char('0')));
                continue;
            }
            if (line.size() - after < 64 || !hex_digits(line, after, 64, digits)) {
                myprintf(QStringLiteral("keys.txt: line %1 is not a key table slot and was ignored\n").arg(number));
                continue;
            }
            // Slot 0A fills bytes 10 * 32 = 320 to 351 of the table; the limit of 0F above keeps
            // the last slot within its 512 bytes.
            for (int b = 0; b < 32; ++b)
                keys.key8[slot * 32 + b] = uint8_t(getbyte(digits.constData() + 2 * b));
            wipe(digits.data(), size_t(digits.size()));
        } else if (line.startsWith("FILE:")) {
            // The line serves only as a switch: its own text is not used, and the path shown is
            // that of the hex file being built.
            myprintf(QStringLiteral("Input file: %1\n\n").arg(inputPath));
        }
        wipe(line.data(), size_t(line.size()));
    }
    return true;
}

// Rounds up to whole blocks: 513 becomes 1024, while 512 and 0 stay as they are.
uint32_t round_up(uint32_t v)
{
    return (v + BLOCK - 1) / BLOCK * BLOCK;
}

bool covered_all(const uint8_t *covered, std::initializer_list<uint32_t> at)
{
    for (uint32_t a : at)
        if (!covered[a])
            return false;
    return true;
}

// The image name of a file name: cut at the first "." of its last component.
QString image_stem(const QString &name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.indexOf(QLatin1Char('.'), slash + 1);
    return dot < 0 ? name : name.left(dot);
}

} // namespace

RandomSource &systemRandom()
{
    static SystemRandom r;
    return r;
}

void set_random_source(RandomSource *source)
{
    randomSource = source;
}

// The input is copied to locals first, so in and out may be the same array, as encipher_buffer
// uses it. The order within a round matters: v1 is mixed with the new v0 and the advanced sum. In
// the first round sum is 0 and selects key[0], then 0x9E3779B9 selects key[3] through its bits 11
// and 12.
void encipher(const uint32_t in[2], uint32_t out[2], const uint32_t key[4])
{
    uint32_t v0 = in[0], v1 = in[1], sum = 0;
    for (int i = 0; i < 32; ++i) {
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        sum += XTEA_DELTA;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
    }
    out[0] = v0;
    out[1] = v1;
}

void encipher_buffer(uint8_t *data, size_t length, const uint32_t key[4])
{
    // Blocks are enciphered independently of one another, and a tail shorter than eight bytes
    // would stay in clear, hence the demand for a multiple of 8.
    for (size_t i = 0; i + 8 <= length; i += 8) {
        uint32_t v[2] = {be32(data + i), be32(data + i + 4)};
        encipher(v, v, key);
        put_be32(data + i, v[0]);
        put_be32(data + i + 4, v[1]);
    }
}

// Writes only the bytes that data records supply, so whatever the caller put into the buffer shows
// through the gaps. Lines that do not begin with a colon are skipped and not counted as errors.
// Errors do not stop the reading; the caller decides from the count what they mean.
HexRead ReadHex(Terminal &t, const QString &name, uint8_t *buffer, uint32_t start, uint32_t length, uint8_t *covered)
{
    HexRead r;
    myprintf(QStringLiteral("\n\nReading Intel extended Hexfile: %1\n\n").arg(name));
    // The rule of every file read on a user's behalf: a regular file, opened without blocking, bounded.
    QFile f;
    if (!open_script_file(f, t.mcnvpath(name), MAX_TEXT_FILE_BYTES)) {
        myprintf(QStringLiteral("Hex file: %1 not found\n\n").arg(name));
        return r;
    }
    uint32_t segment = 0;
    bool linear = false;
    LineReader reader(f);
    QByteArray line;
    bool tooLong = false;
    while (reader.next(line, tooLong)) {
        if (!line.startsWith(':'))
            continue;
        if (tooLong || line.size() > HEX_LINE_MAX) {
            myprintf("Line too long\n");
            ++r.errors;
            continue;
        }
        const char *s = line.constData();
        // The four header fields are read in a chain in which one bad field makes all later ones
        // -1, so the single test of type covers them all.
        const int count = line.size() >= 9 ? getbyte(s + 1) : -1;
        const int hi = count < 0 ? -1 : getbyte(s + 3);
        const int lo = hi < 0 ? -1 : getbyte(s + 5);
        const int type = lo < 0 ? -1 : getbyte(s + 7);
        // The record must hold its data bytes and the checksum.
        if (type < 0 || line.size() < 11 + 2 * count) {
            myprintf("Checksum error\n");
            ++r.errors;
            continue;
        }
        uint8_t data[256];
        unsigned sum = unsigned(count + hi + lo + type);
        bool digitsOk = true;
        for (int i = 0; i < count; ++i) {
            const int b = getbyte(s + 9 + 2 * i);
            digitsOk = digitsOk && b >= 0;
            data[i] = uint8_t(b);
            sum += data[i];
        }
        const int check = getbyte(s + 9 + 2 * count);
        // All bytes of a record including the checksum add up to 0 modulo 256. For
        // ":0400000001020304F2" the sum is 4 + 1 + 2 + 3 + 4 = 0x0E, and 0x0E + 0xF2 = 0x100.
        sum += unsigned(check);
        if (!digitsOk || check < 0 || (sum & 0xFF) != 0) {
            myprintf("Checksum error\n");
            ++r.errors;
        }
        const uint32_t offset = uint32_t(hi << 8 | lo);
        switch (type) {
        case 0: {
            int64_t address;
            if (linear) {
                // Places the record relative to start: with start 0x40002000, address 0x40002010
                // lands at buffer offset 0x10. Signed 64-bit arithmetic lets a record below start
                // come out negative; it is then passed over without counting as an error.
                address = int64_t(segment) + offset - int64_t(start);
                if (address < 0)
                    break;
            } else {
                address = int64_t(offset) + (segment != 0 ? 0x10000 : 0);
            }
            const int64_t end = address + count;
            if (end > 0x3FFFF) {
                myprintf("Offset error\n");
                ++r.errors;
                break;
            }
            r.end = uint32_t(end);
            if (end >= int64_t(length)) {
                myprintf("File Size error!\n");
                ++r.errors;
                break;
            }
            std::memcpy(buffer + address, data, size_t(count));
            if (covered)
                std::memset(covered + address, 1, size_t(count));
            break;
        }
        case 2:
            segment = count >= 2 ? uint32_t(data[0] << 8 | data[1]) : 0;
            linear = false;
            break;
        case 3:
            linear = false;
            break;
        case 4:
            // The two data bytes are the upper half of the address for the data records that
            // follow: 40 00 gives 0x40000000.
            segment = count >= 2 ? uint32_t(data[0] << 8 | data[1]) << 16 : 0;
            linear = true;
            break;
        case 5:
            linear = true;
            break;
        // The end-of-file record (type 1) lands here too: reading goes on to the real end of the
        // file.
        default:
            break;
        }
    }
    return r;
}

// Damaged records alone do not make the build fail; they are passed back through hexErrors for the
// caller to judge. The count is set to 0 first, so it is also valid after a failure that comes
// before any hex file is read.
int encryptmain(Terminal &t, const QString &name, int *hexErrors)
{
    RandomSource &random = randomSource ? *randomSource : systemRandom();
    if (hexErrors)
        *hexErrors = 0;
    const QString input = t.mcnvpath(name);
    myprintf("\nEncrypting Flashfile using 'keys.txt'\n\n");
    const QString stem = image_stem(name);
    if (stem.toLocal8Bit().size() > IMAGE_NAME_MAX) {
        myprintf(QStringLiteral("Output file name longer than %1 characters\n").arg(IMAGE_NAME_MAX));
        return -1;
    }
    Keys keys;
    if (!read_keys(t.mcnvpath(QStringLiteral("keys.txt")), input, keys)) {
        myprintf("Could not read 'keys.txt'\n");
        return -1;
    }
    std::vector<uint8_t> rom(ROM_SIZE + 16);
    std::vector<uint8_t> covered(ROM_SIZE + 16);
    // The noise must go in before ReadHex, which overwrites it where the file has data; gaps and
    // the tail of the last block keep it.
    random.fill(rom.data(), ROM_SIZE);
    const HexRead hex = ReadHex(t, name, rom.data(), 0, ROM_SIZE, covered.data());
    int errors = hex.errors;
    if (hex.end == 0) {
        if (hexErrors)
            *hexErrors = errors;
        return -1;
    }
    enum Kind { AVR, LPC, SAM7 } kind;
    uint32_t bootSize = 0;
    const uint8_t *c = covered.data();
    // The coverage map is asked first because the buffer is full of noise, which could match a
    // signature by chance. The patterns are start-up instructions: an AVR JMP, an ARM load of PC
    // at address 0, or an ARM branch behind a boot section of 0x1000 or 0x4000 bytes. The first
    // match wins.
    if (covered_all(c, {0, 1}) && rom[0] == 0x0C && rom[1] == 0x94) {
        myprintf("File Type is AVR!\n\n");
        kind = AVR;
    } else if (covered_all(c, {1, 2, 3}) && rom[1] == 0xF0 && rom[2] == 0x9F && rom[3] == 0xE5) {
        myprintf("File Type is LPC ARM!\n\n");
        kind = LPC;
    } else if (covered_all(c, {0x1002, 0x1003}) && rom[0x1002] == 0x00 && rom[0x1003] == 0xEA) {
        myprintf("File Type is Atmel SAM7S64 ARM!\n\n");
        kind = SAM7;
        bootSize = 0x1000;
    } else if (covered_all(c, {0x4002, 0x4003}) && rom[0x4002] == 0x00 && rom[0x4003] == 0xEA) {
        myprintf("File Type is Atmel SAM7S256 ARM!\n\n");
        kind = SAM7;
        bootSize = 0x4000;
    } else {
        myprintf("Unknown Hex File!\n\n");
        if (hexErrors)
            *hexErrors = errors;
        return -1;
    }
    // Without this test, programLength below would be zero or wrap around: an end of 0x200 with a
    // boot section of 0x1000 gives 0x200 - 0x1000 = 0xFFFFF200 as an unsigned value.
    if (kind == SAM7 && hex.end <= bootSize) {
        myprintf("The program ends inside the boot section: no image\n\n");
        if (hexErrors)
            *hexErrors = errors;
        return -1;
    }
    std::vector<uint8_t> boot;
    if (kind == LPC) {
        boot.assign(BOOTFLASH_SIZE, 0);
        random.fill(boot.data(), BOOTFLASH_SIZE);
        errors += ReadHex(t, QStringLiteral("ArmBoot.hex"), boot.data(), 0x40002000, BOOTFLASH_SIZE).errors;
        uint32_t sum = 0;
        // LPC processors start a program only when its eight vector words add up to zero, so the
        // word at 0x14 takes the negated sum of the other seven: 5 gives 0xFFFFFFFB. This must
        // happen before the ROM is enciphered.
        for (uint32_t at : {0x00u, 0x04u, 0x08u, 0x0Cu, 0x10u, 0x18u, 0x1Cu})
            sum += le32(rom.data() + at);
        put_le32(rom.data() + 0x14, uint32_t(0) - sum);
        encipher_buffer(boot.data(), BOOTFLASH_SIZE, keys.key1);
    }
    if (hexErrors)
        *hexErrors = errors;
    encipher_buffer(rom.data(), ROM_SIZE, keys.key1);
    // The key table is enciphered in place under key1, and this form goes into the image; key1
    // itself is not written.
    encipher_buffer(keys.key8, KEY8_SIZE, keys.key1);
    uint8_t scratch[BLOCK];
    random.fill(scratch, BLOCK);
    std::memcpy(scratch, kind == AVR ? "ZDFW" : kind == LPC ? "ZDFX" : "QNFW", 4);
    // The header carries the exact end address, not the rounded one, so the padding can be told
    // from the program. It is stored least significant byte first: 0x1234 becomes 34 12 00 00. The
    // bytes after the serial number stay noise.
    put_le32(scratch + 4, hex.end);
    put_le32(scratch + 8, keys.serial);
    encipher_buffer(scratch, BLOCK, keys.key1);

    myprintf(QStringLiteral("\nSaving Flashfile '%1.bin'\n\n").arg(stem));
    // An image is put in place only when it is whole: a cut image must never reach the recorder.
    WholeFile out(t.mcnvpath(stem + QStringLiteral(".bin")));
    if (!out.open(QIODevice::WriteOnly)) {
        myprintf(QStringLiteral("Could not create firmware file: %1\n").arg(out.errorString()));
        ++unwrittenFiles;
        return -1;
    }
    // The order in the file is header, key table, the LPC boot section if there is one, then the
    // program. Each part is a multiple of 512 bytes, which upload relies on because it sends whole
    // blocks only.
    out.write(reinterpret_cast<const char *>(scratch), BLOCK);
    out.write(reinterpret_cast<const char *>(keys.key8), KEY8_SIZE);
    if (kind == LPC) {
        myprintf("Writing LPC Bootloader section\n");
        out.write(reinterpret_cast<const char *>(boot.data()), BOOTFLASH_SIZE);
    }
    // The boot section of a SAM7 build is left out. With an end of 0x5234 and a boot section of
    // 0x1000, 0x5400 - 0x1000 = 0x4400 bytes are written.
    const uint32_t programLength = round_up(hex.end) - bootSize;
    out.write(reinterpret_cast<const char *>(rom.data() + bootSize), programLength);
    if (!out.commit()) {
        myprintf(QStringLiteral("Could not create firmware file: %1\n").arg(out.errorString()));
        ++unwrittenFiles;
        return -1;
    }
    return 0;
}

void encrypt_fh(Terminal &t, const QString &name)
{
    if (!QFile::exists(t.mcnvpath(QStringLiteral("keys.txt")))) {
        myprintf("\nkeys.txt could not be found\n");
        return;
    }
    if (encryptmain(t, name) == 0)
        myprintf("Firmware has been encrypted!\n");
    else
        myprintf(QStringLiteral("\nFile %1 could not be encrypted\n").arg(name));
}

namespace {

// Everything that can fail on this side, such as the name, the file and its size, is checked
// before "Oboot" is sent, so a wrong name does not take the recorder out of normal operation.
// After that each step waits for the bootloader's "OK", and a missing answer ends the update with
// -1.
int upload(Terminal &t, QString name)
{
    TerminalPort &port = t.port();
    TerminalClock &clock = t.clock();
    t.view().redraw();
    myprintf("\nChecking device !\n");
    if (port.identify() != 0) {
        myprintf("\nDevice does not respond !\n");
        return -1;
    }
    while (name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    const qsizetype cut = name.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (cut >= 0)
        name.truncate(cut);
    if (name.toLocal8Bit().size() > IMAGE_NAME_MAX) {
        myprintf(QStringLiteral("\nImage name longer than %1 characters\n").arg(IMAGE_NAME_MAX));
        return -1;
    }
    QFile image;
    if (name.isEmpty() || !open_script_file(image, t.mcnvpath(name), MAX_DATA_FILE_BYTES)) {
        myprintf(QStringLiteral("\nFile %1 not found\n").arg(name));
        return -1;
    }
    // An image without one whole block (an empty file left by a write that failed) has nothing to send:
    // the bootloader is not started for it.
    if (image.size() < BLOCK) {
        myprintf(QStringLiteral("\nFile %1 is not a whole firmware image\n").arg(name));
        return -1;
    }
    port.skip();
    port.write(QByteArray("Oboot\r"));
    myprintf("\nWaiting for Recorder formatting drive !\n");
    int restarts = 0;
    // GetSerString returns after four bytes or after the silence time-out. With ten restarts there
    // are eleven waits of 5 s and ten pauses of 3 s, so a silent recorder is given up after about
    // 85 s. A cancel request is looked at only here, after a wait without "OK".
    while (!t.GetSerString(int(BOOT_FIRST_OK_MS), 4).startsWith("OK")) {
        if (restarts >= BOOT_RESTARTS || t.view().cancelRequested()) {
            myprintf("\nThe bootloader did not answer: update cancelled\n");
            return -1;
        }
        clock.sleepMs(BOOT_RESTART_PAUSE_MS);
        port.write(QByteArray("Oboot\r"));
        myprintf("Restart from bootloader\n");
        ++restarts;
    }
    myprintf(QStringLiteral("\nUpdating '%1' !\n").arg(name));
    static const char digits[] = "0123456789abcdef";
    int64_t sent = 0;
    for (;;) {
        const QByteArray block = image.read(BLOCK);
        // The end of the file and a shorter tail both end the loop; such a tail is not sent.
        if (block.size() < BLOCK)
            break;
        port.write(QByteArray("F"));
        uint32_t sum = 0;
        double due = clock.nowUs();
        for (int i = 0; i < BLOCK; ++i) {
            const uint8_t b = uint8_t(block[i]);
            // The checksum adds the byte values, not the hex characters sent for them. Its maximum
            // of 512 * 255 = 0x1FE00 goes out as "0001fe00".
            sum += b;
            for (char ch : {digits[b >> 4], digits[b & 15]}) {
                port.write(QByteArray(1, ch));
                // Deadlines advance from the block's start rather than from the last write, so the
                // time spent in writing does not add up over the 1024 characters.
                due += CHAR_PACE_US;
                clock.sleepUntilUs(due);
            }
        }
        char tail[16];
        std::snprintf(tail, sizeof tail, "%08x", sum);
        port.write(QByteArray(tail, 8));
        // A block is not repeated: without its "OK" the whole update ends here.
        if (!t.GetSerString(int(BLOCK_OK_MS), 4).startsWith("OK")) {
            myprintf("Communication error 1\n");
            port.write(QByteArray("\n"));
            return -1;
        }
        sent += BLOCK;
        myprintf(QStringLiteral("Bytes sent: %1\n").arg(sent));
        t.view().redraw();
    }
    port.write(QByteArray("\r"));
    myprintf(QStringLiteral("\nFile '%1' has been transfered\n").arg(name));
    return 0;
}

} // namespace

// Without a name the order is fixed: copy the hex file at ufpath into the default path, build the
// image there, and send it only when the build succeeded and no record was damaged.
int UpdateFirmware(Terminal &t, const QString *name)
{
    if (name)
        return upload(t, *name);
    QFile hex;
    if (ufpath.isEmpty() || !open_script_file(hex, ufpath, MAX_TEXT_FILE_BYTES)) {
        myprintf("Hex Datei nicht gefunden!\n");
        return -1;
    }
    if (!ufpath.contains(QLatin1String(".hex")))
        return -1;
    const QString file = ufpath.mid(ufpath.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = file.indexOf(QLatin1Char('.'));
    // This must follow the same rule as image_stem, since encryptmain chooses the output name
    // itself: "fw.v2.hex" gives "fw.bin" in both places.
    const QString imageName = (dot < 0 ? file : file.left(dot)) + QStringLiteral(".bin");
    const QString dest = t.mcnvpath(file);
    // A hex file that already lies in the default path is used where it is: copying it onto itself
    // would empty it.
    const bool same = QFileInfo(dest).exists() &&
                      QFileInfo(dest).canonicalFilePath() == QFileInfo(ufpath).canonicalFilePath();
    if (!same) {
        // The copy in the home folder stays as it was when it cannot be written whole; nothing is
        // encrypted or sent, and the copy counts as a file not written.
        WholeFile copy(dest);
        const auto notCopied = [&] {
            myprintf(QStringLiteral("The hex file could not be copied to %1: %2\n").arg(dest, copy.errorString()));
            ++unwrittenFiles;
            return -1;
        };
        if (!copy.open(QIODevice::WriteOnly)) {
            myprintf("Zielverzeichnis nicht gefunden!\n");
            return notCopied();
        }
        myprintf(QStringLiteral("\nCopy hexfile from %1\n").arg(ufpath));
        const QByteArray bytes = hex.readAll();
        // The tests run in this order so that commit() is reached only after the source was read
        // without error and every byte was accepted.
        if (hex.error() != QFileDevice::NoError || copy.write(bytes) != bytes.size() || !copy.commit())
            return notCopied();
    } else {
        myprintf(QStringLiteral("\nCopy hexfile from %1\n").arg(ufpath));
    }
    hex.close();
    if (!QFile::exists(t.mcnvpath(QStringLiteral("keys.txt")))) {
        myprintf("\nkeys.txt could not be found\n");
        return -1;
    }
    int errors = 0;
    if (encryptmain(t, file, &errors) != 0) {
        myprintf(QStringLiteral("\nFile %1 could not be encrypted\n").arg(imageName));
        return -1;
    }
    // The image has already been written at this point and stays on disk; only the sending is
    // refused.
    if (errors > 0) {
        myprintf(QStringLiteral("\nThe hex file has %1 damaged record(s): the image is not sent\n").arg(errors));
        return -1;
    }
    return upload(t, imageName);
}

} // namespace rtools
