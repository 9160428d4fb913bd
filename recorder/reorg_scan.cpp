// Demultiplexing a raw card image: the frame pattern of one whole cycle is laid out once as a list of
// channel pattern, then the image is streamed through it.
#include "recorder/reorg_scan.h"
#include "recorder/bigendian.h"

#include <QFile>

#include <algorithm>
#include <cassert>
#include <numeric>

namespace {

// Output buffer of each channel and the input buffer. Large enough that a 100 MB image costs few system
// calls; the memory stays bounded by the channel count.
constexpr int64_t CBUFSZ = 1 << 16;
constexpr int64_t READBUF = 1 << 18;
// The frame pattern is laid out as pattern only while one cycle stays this small; a longer cycle (periods
// without a common structure) is walked frame by frame with the channels' count-downs.
constexpr int64_t MAX_CYCLE_SLOTS = 1 << 20;

// Samples channel c takes in the first `frames` frames: at frames 0, S, 2S, ...
int64_t taken(int64_t frames, int64_t period)
{
    return frames <= 0 ? 0 : (frames + period - 1) / period;
}

int64_t bytes_in(const REORG *recs, int n, int64_t frames)
{
    int64_t sum = 0;
    for (int c = 0; c < n; ++c)
        sum += taken(frames, recs[c].R_SPRES) * reorg_in_bytes(recs[c].R_DSIZE);
    return sum;
}

// The length of one cycle of the frame pattern in frames, or 0 when it exceeds `limit`.
int64_t cycle_frames(const REORG *recs, int n, int64_t limit)
{
    int64_t p = 1;
    for (int c = 0; c < n; ++c) {
        p = std::lcm(p, recs[c].R_SPRES);
        if (p > limit)
            return 0;
    }
    return p;
}

// Reads the image through one buffer, keeping a word that straddles two reads whole.
class Input {
public:
    Input(QFile &f, int64_t length) : f_(f), left_(length), buf_(size_t(READBUF)) {}
    // At least `need` bytes at p(); false when the image cannot give them.
    bool ensure(int need)
    {
        if (end_ - pos_ >= need)
            return true;
        const int64_t keep = end_ - pos_;
        std::copy(buf_.begin() + pos_, buf_.begin() + end_, buf_.begin());
        pos_ = 0;
        end_ = keep;
        const int64_t want = std::min<int64_t>(READBUF - keep, left_);
        if (want > 0) {
            const qint64 got = f_.read(reinterpret_cast<char *>(buf_.data()) + keep, want);
            if (got != want)
                return false;
            left_ -= got;
            end_ += got;
        }
        return end_ - pos_ >= need;
    }
    const uint8_t *p() const { return buf_.data() + pos_; }
    void skip(int k) { pos_ += k; }

private:
    QFile &f_;
    int64_t left_;
    std::vector<uint8_t> buf_;
    int64_t pos_ = 0, end_ = 0;
};

bool flush(REORG &r, QFile &out)
{
    const int64_t len = r.R_BUFFP - r.R_BUFFS;
    if (len == 0)
        return true;
    assert(r.R_FOFFS + len <= r.R_OFFSET);
    if (r.R_FOFFS + len > r.R_OFFSET || !out.seek(r.R_FOFFS) ||
        out.write(reinterpret_cast<const char *>(r.R_BUFFS), len) != len)
        return false;
    r.R_FOFFS += len;
    r.R_BUFFP = r.R_BUFFS;
    r.R_FSIZE = 0;
    return true;
}

// Takes one sample of channel r from the input into its buffer.
inline bool take(REORG &r, Input &in, QFile &out)
{
    const int need = reorg_in_bytes(r.R_DSIZE);
    if (!in.ensure(need))
        return false;
    const uint8_t *p = in.p();
    switch (r.R_DSIZE) {
    case R_WORD:
        r.R_BUFFP[0] = p[0]; // high byte first in the image as in the sorted file
        r.R_BUFFP[1] = p[1];
        r.R_BUFFP += 2;
        break;
    case R_BYTE:
        *r.R_BUFFP++ = p[0];
        break;
    default:
        r.R_LASTV = uint16_t(r.R_LASTV + int8_t(p[0]));
        put_be16(r.R_BUFFP, uint16_t(r.R_LASTV + r.R_ANCOR));
        r.R_BUFFP += 2;
        break;
    }
    in.skip(need);
    r.R_FSIZE = int32_t(r.R_BUFFP - r.R_BUFFS);
    return r.R_BUFFP + 2 <= r.R_BUFFE || flush(r, out);
}

} // namespace

std::vector<int64_t> reorg_sample_counts(const REORG *recs, int n, int64_t length)
{
    std::vector<int64_t> counts(size_t(n), 0);
    if (n <= 0 || length <= 0)
        return counts;
    // The most whole frames whose samples all fit: frame 0 holds every channel, so at most
    // (length + 1) frames of the slowest channel's period.
    int64_t slowest = 1;
    for (int c = 0; c < n; ++c)
        slowest = std::max(slowest, recs[c].R_SPRES);
    int64_t lo = 0, hi = (length + 1) * slowest;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo + 1) / 2;
        if (bytes_in(recs, n, mid) <= length)
            lo = mid;
        else
            hi = mid - 1;
    }
    int64_t used = 0;
    for (int c = 0; c < n; ++c) {
        counts[size_t(c)] = taken(lo, recs[c].R_SPRES);
        used += counts[size_t(c)] * reorg_in_bytes(recs[c].R_DSIZE);
    }
    // The frame that the image ends in: its channels in order while their samples fit.
    for (int c = 0; c < n; ++c) {
        if (lo % recs[c].R_SPRES != 0)
            continue;
        const int w = reorg_in_bytes(recs[c].R_DSIZE);
        if (used + w > length)
            break;
        used += w;
        ++counts[size_t(c)];
    }
    return counts;
}

void reorg_reduce_periods(REORG *recs, int n)
{
    if (n <= 0)
        return;
    int64_t smallest = recs[0].R_SPRES;
    for (int c = 1; c < n; ++c)
        smallest = std::min(smallest, recs[c].R_SPRES);
    if (smallest <= 1)
        return;
    for (int c = 0; c < n; ++c)
        if (recs[c].R_SPRES % smallest != 0)
            return;
    for (int c = 0; c < n; ++c)
        recs[c].R_SPRES /= smallest;
}

int _scan(QFile &in, int n, int64_t length, REORG *recs, QFile &out)
{
    if (n <= 0)
        return 0;
    const std::vector<int64_t> counts = reorg_sample_counts(recs, n, length);
    const int64_t total = std::accumulate(counts.begin(), counts.end(), int64_t(0));
    std::vector<uint8_t> buffers(size_t(n * CBUFSZ));
    for (int c = 0; c < n; ++c) {
        REORG &r = recs[c];
        r.R_BUFFS = r.R_BUFFP = buffers.data() + c * CBUFSZ;
        r.R_BUFFE = r.R_BUFFS + CBUFSZ;
        r.R_FSIZE = 0;
        r.R_COUNT = 1;
        r.R_LASTV = 0;
    }
    Input input(in, length);
    const int64_t cycle = cycle_frames(recs, n, MAX_CYCLE_SLOTS / n);
    if (cycle > 0) {
        std::vector<uint8_t> pattern;
        for (int64_t f = 0; f < cycle; ++f)
            for (int c = 0; c < n; ++c)
                if (f % recs[c].R_SPRES == 0)
                    pattern.push_back(uint8_t(c));
        size_t s = 0;
        for (int64_t k = 0; k < total; ++k) {
            if (!take(recs[pattern[s]], input, out))
                return -1;
            if (++s == pattern.size())
                s = 0;
        }
    } else {
        for (int64_t k = 0; k < total;) {
            for (int c = 0; c < n && k < total; ++c) {
                REORG &r = recs[c];
                if (--r.R_COUNT != 0)
                    continue;
                r.R_COUNT = r.R_SPRES;
                if (!take(r, input, out))
                    return -1;
                ++k;
            }
        }
    }
    for (int c = 0; c < n; ++c)
        if (!flush(recs[c], out))
            return -1;
    return 0;
}
