#include "analysis/recorder_link.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace recorder_link {

int32_t isqrt(int32_t x)
{
    if (x <= 0)
        return 0;
    // The double root is within one of the exact one for every 32-bit value; the two steps make it exact.
    int64_t r = int64_t(std::sqrt(double(x)));
    while (r * r > x)
        --r;
    while ((r + 1) * (r + 1) <= x)
        ++r;
    return int32_t(r);
}

namespace {
OnlineChannels online_tables;
LoadedRecording loaded;
} // namespace

namespace {
uint32_t synced_generation = 0;
// The copy of the loaded recording was taken from the recorder (not filled by hand, as tests do).
bool copy_of_recorder = false;
} // namespace

OnlineChannels &online()
{
    // The engine set its channels up anew: take its tables.
    if (synced_generation != online_setup_generation) {
        synced_generation = online_setup_generation;
        OnlineChannels &o = online_tables;
        o.numchans = numchans;
        for (int i = 0; i < NUM_RECORDER_CHANNELS; ++i) {
            o.chnum[i] = chnum[i];
            o.PHYSNUM[i] = uint8_t(chandata.PHYSNUM[i]);
            const CHANPAR &cp = olpars[i];
            o.SCALE[i] = cp.SCALE;
            o.SCLFAC[i] = cp.SCALE != 0 ? cp.SCALE : 1.0;
            o.FIRFLG[i] = cp.FIRFLG;
        }
    }
    return online_tables;
}

LoadedRecording &recording()
{
    // Every reader sees the recording the recorder loaded last: a first load, another load, or none any
    // more. A copy filled by hand stays while the recorder has nothing loaded.
    if (loadflag != 0 || copy_of_recorder)
        sync_loaded_recording();
    return loaded;
}

void sync_loaded_recording()
{
    copy_of_recorder = true;
    loaded.loadflag = loadflag != 0;
    loaded.zddpath = zddpath;
    loaded.hdlen = fheader.hdlen;
    loaded.cchanum = cchanum;
    for (int c = 0; c < NUM_RECORDER_CHANNELS; ++c) {
        const CHANPAR &cp = chpar[c];
        RecordedChannel &r = loaded.chpar[c];
        r.CHN_UNIT = QByteArray(cp.CHN_UNIT, int(strnlen(cp.CHN_UNIT, sizeof cp.CHN_UNIT)));
        r.CHN_SIZE = cp.CHN_SIZE;
        r.CP_SHERTZ = cp.CP_SHERTZ;
        r.CP_CHALEN = cp.CP_CHALEN;
        r.CP_SDOFFS = cp.CP_SDOFFS;
        r.CP_YFLOUT = cp.CP_YFLOUT;
        r.CP_FILOFF = cp.CP_FILOFF;
    }
}

void clear_stat_entry(int e)
{
    if (e >= 0 && e < NUM_STAT_ENTRIES)
        clear_channel_stats(chandata, e, true);
}

void ResetStats(int n, int mode)
{
    for (int e = 0; e < std::min(n, NUM_STAT_ENTRIES); ++e)
        clear_stat_entry(e);
    if (mode != 2)
        std::fill(std::begin(online_tables.FIRFLG), std::end(online_tables.FIRFLG), uint16_t(0));
}

double GetCHannelSR(int16_t c, double ms)
{
    if (c < 1 || c > NUM_RECORDER_CHANNELS)
        return 0;
    const double rate = recording().chpar[c - 1].CP_SHERTZ;
    return ms / (1000.0 / rate);
}

bool read_recorded_channel(int16_t c, uint32_t first, uint32_t count, double *out)
{
    const LoadedRecording &rec = recording();
    if (!rec.loadflag || c < 1 || c > rec.cchanum || c > NUM_RECORDER_CHANNELS)
        return false;
    const RecordedChannel &ch = rec.chpar[c - 1];
    QFile f(rec.zddpath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const uint32_t length = ch.CP_CHALEN / 2;
    if (first >= length)
        return true;
    count = std::min(count, length - first);
    if (!f.seek(qint64(rec.hdlen) + ch.CP_FILOFF + 2 * qint64(first)))
        return false;
    // Read in blocks: a long channel never needs its whole byte image in memory at once.
    constexpr uint32_t BLOCK = 32768;
    QByteArray bytes;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(BLOCK, count - done);
        bytes = f.read(qint64(n) * 2);
        if (bytes.size() != qint64(n) * 2)
            return false;
        const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData());
        for (uint32_t i = 0; i < n; ++i) {
            const uint16_t word = qFromBigEndian<uint16_t>(p + 2 * i);
            out[done + i] = double(int16_t(uint16_t(word - ch.CP_SDOFFS))) * double(ch.CP_YFLOUT);
        }
        done += n;
    }
    return true;
}

int32_t LoadZDDChan(int16_t c, uint32_t offset, double *data, uint32_t size)
{
    return read_recorded_channel(c, offset, size, data) ? 0 : -1;
}

void reset()
{
    online_tables = OnlineChannels{};
    synced_generation = online_setup_generation;
    loaded = LoadedRecording{};
    copy_of_recorder = false;
    std::memset(&chandata, 0, sizeof chandata);
}

} // namespace recorder_link
