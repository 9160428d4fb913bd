// Loading a recording whose extension blocks carry 3000 notes, 5000 markers and every other table: the
// file's bytes per second through the loader, beside `cp` copying the same file in the same run (the
// target: at least half of cp's throughput).
#include "engine/TCL_structs.h"
#include "recorder/bigendian.h"
#include "recorder/files/zdd_file.h"
#include "recorder/files/zdd_format.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

QByteArray be16(uint16_t v)
{
    QByteArray b(2, '\0');
    put_be16(reinterpret_cast<uint8_t *>(b.data()), v);
    return b;
}

QByteArray be32(uint32_t v)
{
    QByteArray b(4, '\0');
    put_be32(reinterpret_cast<uint8_t *>(b.data()), v);
    return b;
}

// The tag must have at least six characters, since exactly six are copied whatever its length. The
// size field counts the payload alone, not the ten bytes of tag and size before it.
QByteArray block(const char *tag, const QByteArray &payload)
{
    return QByteArray(tag, 6) + be32(uint32_t(payload.size())) + payload;
}

// Eight word channels of 1000 samples at 100 Hz and every extension block, the notes all in use.
QByteArray recording()
{
    constexpr int CHANNELS = 8, SAMPLES = 1000;
    QByteArray heads;
    // Each channel head comes to 40 bytes, so eight of them take 320. The literals with zero bytes
    // inside carry an explicit length, as they would otherwise end at the first zero.
    for (int c = 0; c < CHANNELS; ++c) {
        QByteArray h = QByteArray("CH") + QByteArray::number(c);
        h = h.leftJustified(6, '\0') + QByteArray("uV\0\0", 4);
        h += QByteArray("\x00\x01\x01\x00\x01\x00", 6) + be16(1) + be16(0) + be16(1) + be16(0);
        // Each channel's samples lie in one run of 2000 bytes, one run after another: channel 3
        // starts at byte 6000 of the sample data.
        h += be32(uint32_t(c * SAMPLES * 2)) + be32(SAMPLES * 2) + be16(0) + QByteArray("\x10\x00", 2) + be16(0) + be16(0);
        heads += h;
    }
    // 36 fixed bytes, the channel heads and the two bytes "xx" behind them: 36 + 320 + 2 = 358. A
    // change to any of these pieces must be matched here.
    const uint16_t hdlen = uint16_t(36 + heads.size() + 2);
    QByteArray f = be16(0x4AFC) + be16(hdlen) + be16(36) + QByteArray("\x02", 1) + QByteArray(1, char(CHANNELS));
    // The first be32(0), at byte 8, holds the place of the file length, which is known only at the
    // end.
    f += be32(0) + be32(0x12000000) + be32(0x01019900) + be16(768) + be16(40) + be16(110) + be16(0x0506);
    f += be16(0) + be16(0) + be16(22) + be16(0) + heads + "xx" + QByteArray(CHANNELS * SAMPLES * 2, '\x01');
    QByteArray notes, markers;
    for (int i = 0; i < NUM_NOTES; ++i) {
        // Note i carries the value i * 3, which the benchmark checks on the last note after
        // loading.
        notes += be32(uint32_t(i * 3)) + QByteArray("\x84\x34\x24\x2c\x00\x40", 6) + QByteArray(1, char(1 + i % 8));
        notes += QByteArray("note ").append(QByteArray::number(i)).leftJustified(NOTE_TEXT_SIZE, '\0');
    }
    for (int i = 0; i < NUM_MARKERS; ++i)
        markers += be32(uint32_t(i * 2));
    // MRK500 repeats the first 500 markers, 2000 bytes at four bytes each.
    f += block("MRK5XX", markers) + block("MRK500", markers.left(2000)) + block("GLBMRK", be32(0) + be32(7000) + be32(0) + be32(0));
    f += block("NOTES1", notes) + block("CHPARS", QByteArray(3200, '\0')) + block("CHCOMM", QByteArray(6400, 'c'));
    f += block("PATDAT", QByteArray(8192, 'p')) + block("CHSET8", QByteArray(144, '\0')) + block("COMENT", QByteArray(256, 'k'));
    f += block("MONTGE", QByteArray(1120, '\0')) + block("HDREXT", QByteArray(128, '\0'));
    // Taken once every block is appended; the replacement is four bytes for four, so the size
    // stays true.
    const QByteArray len = be32(uint32_t(f.size()));
    f.replace(8, 4, len);
    return f;
}

void BM_LoadRecordingWith3000Notes(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.zdd"));
    const QByteArray bytes = recording();
    {
        // The inner scope closes the file, so all its bytes are written out before the first load.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write the recording");
            return;
        }
    }
    int64_t loads = 0;
    QElapsedTimer t;
    t.start();
    for (auto _ : state) {
        if (ZDUtils::LoadZddFile(path) != 0) {
            state.SkipWithError("the recording does not load");
            return;
        }
        ++loads;
    }
    const double ours = double(t.nsecsElapsed()) / 1e9;

    // cp of the same file, as many times, in the same run.
    const std::string cmd = "cp '" + path.toStdString() + "' '" + dir.filePath(QStringLiteral("copy.zdd")).toStdString() + "'";
    // Between 20 and 200 copies, so a short run still gives a steady figure and a long one does
    // not start thousands of processes: 5 loads give 20 copies, 1000 give 200. Each rate is worked
    // out from its own count, so the counts may differ.
    const int64_t copies = std::max<int64_t>(20, std::min<int64_t>(loads, 200));
    t.restart();
    // Each pass also pays for starting a shell and cp, which counts in cp's time.
    for (int64_t i = 0; i < copies; ++i)
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("cp failed");
            return;
        }
    const double theirs = double(t.nsecsElapsed()) / 1e9;
    const double mb = double(bytes.size()) / 1e6;
    const double ours_mbs = mb * double(loads) / ours;
    const double cp_mbs = mb * double(copies) / theirs;
    state.counters["file_kb"] = double(bytes.size()) / 1e3;
    state.counters["load_MB_per_s"] = ours_mbs;
    state.counters["cp_MB_per_s"] = cp_mbs;
    state.counters["load_over_cp"] = ours_mbs / cp_mbs;
    if (enotes[NUM_NOTES - 1].MS != uint32_t((NUM_NOTES - 1) * 3))
        state.SkipWithError("the notes did not load");
}
// Wall-clock time decides the number of iterations, so time spent waiting for the file counts too.
BENCHMARK(BM_LoadRecordingWith3000Notes)->MinTime(1.0)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
