// The firmware tools: building an enciphered image from a HEX file that fills the program memory
// (32,768 XTEA blocks are enciphered whatever the program's size), and the bootloader upload of an image
// to the simulated recorder over a pseudo-terminal at its pacing of 0.3 ms per character. Reported for the
// upload: bytes per second against the floor the pacing sets (512 bytes per 1,024 characters, about
// 1,667 bytes per second).
#include "platform/HeadlessPlatform.h"
#include "platform/ports/ports.h"
#include "recorder/tools/firmware.h"
#include "recorder/tools/terminal.h"
#include "RecorderSimulator.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Keeps no full text, just a running length, the last 200 characters for a failure message, and
// two times picked out of the output as it passes.
class NullView : public rtools::TerminalView {
public:
    // The block transfer is timed by recognising the tool's own messages, so both strings,
    // including the spelling "transfered", must match what it prints, and each must arrive within
    // one call. A later upload overwrites both times, so they have to be read after each one.
    void append(const QString &t) override
    {
        n += t.size();
        last = (last + t).right(200);
        if (t.startsWith(QLatin1String("\nUpdating")))
            blocksFrom = rtools::systemClock().nowUs();
        if (t.contains(QLatin1String("has been transfered")))
            blocksTo = rtools::systemClock().nowUs();
    }
    double blocksFrom = 0;
    double blocksTo = 0;
    void setText(const QString &t) override { n = t.size(); }
    qsizetype length() const override { return n; }
    qsizetype n = 0;
    QString last;
};

// Both program paths read the same directory, and a change to the second is ignored, so files
// written there are found through either.
class DirConfig : public rtools::TerminalConfig {
public:
    explicit DirConfig(const QString &d) : dir(d) {}
    QString progpath() const override { return dir; }
    void setProgpath(const QString &p) override { dir = p; }
    QString progpath1() const override { return dir; }
    void setProgpath1(const QString &) override {}
    void save() override {}
    QStringList refreshSerialList() override
    {
        Utils::refreshSerialList();
        return serialitems;
    }
    QString sport1() const override { return ::sport1; }
    int maxbaud() const override { return 0; }
    QString dir;
};

// Fills with a fixed pattern, i * 7 modulo 256, so that every run enciphers with the same "random"
// bytes.
class Fixed : public rtools::RandomSource {
public:
    void fill(uint8_t *d, size_t n) override
    {
        for (size_t i = 0; i < n; ++i)
            d[i] = uint8_t(i * 7);
    }
};

void write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// Builds Intel HEX text with 16 data bytes per record; length should be a multiple of 16, since a
// last partial record would still be written whole.
QByteArray hex_file(uint32_t length)
{
    QByteArray out;
    char line[64];
    for (uint32_t a = 0; a < length; a += 16) {
        // A data record holds only the low 16 bits of its address, so each 64 KB needs a record
        // giving the upper half first. For seg 3 the bytes 02, 00, 00, 04, 00, 03 add up to 9, and
        // the checksum is F7.
        if (a % 0x10000 == 0) {
            const unsigned seg = a >> 16;
            std::snprintf(line, sizeof line, ":02000004%04X%02X\n", seg, unsigned(uint8_t(-(6 + (seg >> 8) + (seg & 0xFF)))));
            out += line;
        }
        uint8_t rec[21] = {16, uint8_t((a >> 8) & 0xFF), uint8_t(a & 0xFF), 0};
        for (int i = 0; i < 16; ++i)
            rec[4 + i] = uint8_t(a == 0 ? (i == 0 ? 0x0C : i == 1 ? 0x94 : 0) : (a + i) * 13);
        uint8_t sum = 0;
        for (int i = 0; i < 20; ++i)
            sum = uint8_t(sum + rec[i]);
        // The checksum brings the sum of all 21 bytes to 0 modulo 256. The record at address 0
        // sums to 0x10 + 0x0C + 0x94 = 0xB0, which gives 0x50.
        rec[20] = uint8_t(-sum);
        out += ':' + QByteArray(reinterpret_cast<const char *>(rec), 21).toHex().toUpper() + '\n';
    }
    return out + ":00000001FF\n";
}

// dir must stay declared before config, because members are initialised in that order and config
// copies its path.
struct Setup {
    QTemporaryDir dir;
    NullView view;
    DirConfig config{dir.path()};
    platform::HeadlessPlatform headless;
    Setup()
    {
        platform::install(&headless);
        write_file(dir.filePath(QStringLiteral("keys.txt")), "KEY1: 00112233445566778899aabbccddeeff\n");
        QFile(dir.filePath(QStringLiteral("keys.txt"))).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

void BM_BuildImageFrom256KHex(benchmark::State &state)
{
    Setup s;
    // A program that fills the memory up to its last 256 bytes (a record may not end at 0x40000).
    write_file(s.dir.filePath(QStringLiteral("big.hex")), hex_file(0x40000 - 256));
    Fixed fixed;
    rtools::set_random_source(&fixed);
    rtools::Terminal t(rtools::port1(), rtools::systemClock(), s.view, s.config);
    for (auto _ : state) {
        if (rtools::encryptmain(t, QStringLiteral("big.hex")) != 0) {
            state.SkipWithError("no image");
            break;
        }
    }
    // The source is a local of this function, so the pointer is withdrawn before it goes; a failed
    // build breaks out of the loop and still gets here.
    rtools::set_random_source(nullptr);
}
BENCHMARK(BM_BuildImageFrom256KHex)->Unit(benchmark::kMillisecond);

void BM_BootloaderUploadOverPty(benchmark::State &state)
{
    Setup s;
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    // DirConfig::sport1() returns this global, so it has to name the simulator's port before the
    // upload starts.
    sport1 = sim.portName();
    const int blocks = int(state.range(0));
    write_file(s.dir.filePath(QStringLiteral("fw.bin")), QByteArray(blocks * 512, 'q'));
    rtools::Terminal t(rtools::port1(), rtools::systemClock(), s.view, s.config);
    t.setUp(sim.portName());
    int64_t bytes = 0;
    double blockUs = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("fw.bin");
        if (rtools::UpdateFirmware(t, &name) != 0) {
            state.SkipWithError(("upload failed: " + s.view.last).toUtf8().constData());
            break;
        }
        bytes += blocks * 512;
        // Added up per upload, as the view holds only the latest pair of times.
        blockUs += s.view.blocksTo - s.view.blocksFrom;
    }
    t.shutDown();
    state.counters["bytes_per_s"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsRate);
    // The block transfer alone, without the identification and the bootloader's first "OK".
    state.counters["blocks_bytes_per_s"] = blockUs > 0 ? double(bytes) / (blockUs / 1e6) : 0;
    state.counters["floor_bytes_per_s"] = 512.0 / (1024 * 0.0003);
}
// 16 blocks are 16,384 characters, about 4.9 s at the pacing, hence a single iteration. Most of
// that is waiting, so the rates are taken over real time, not CPU time.
BENCHMARK(BM_BootloaderUploadOverPty)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
