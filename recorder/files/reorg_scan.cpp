// Demultiplexing a raw card image. The frame pattern repeats every cycle (the least common multiple of
// the channels' periods), and one cycle has a fixed byte length, so every sample of a channel lies at a
// fixed offset inside its cycle. Blocks of whole cycles are therefore sorted channel by channel with
// tight strided loops, one per sample kind; only the last, partial cycle of an image (and images whose
// cycle is too long to lay out) go sample by sample through the frame pattern.
#include "recorder/files/reorg_scan.h"
#include "recorder/bigendian.h"
#include "recorder/files/bulk_io.h"

#include <QFile>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <numeric>

namespace {

// The image is read in blocks of whole cycles of about READBUF bytes, and each block is sorted in
// pieces of about SORT_PIECE bytes, so that the channel-by-channel passes over a piece read it from the
// first-level cache.
constexpr int64_t READBUF = 1 << 18;
constexpr int64_t SORT_PIECE = 1 << 14;
// The frame pattern is laid out only while one cycle stays this small; a longer cycle (periods without
// a common structure) is walked frame by frame with the channels' count-downs.
constexpr int64_t MAX_CYCLE_SLOTS = 1 << 20;

// Samples a channel of that period takes in the first `frames` frames: at frames 0, S, 2S, ...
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

// One cycle of the frame pattern: the channel of each sample slot in stream order, and each channel's
// sample offsets inside the cycle (offsets[first[c]] up to offsets[first[c + 1]]).
struct Cycle {
    std::vector<uint8_t> pattern;
    std::vector<int64_t> offsets;
    std::vector<size_t> first;
    // From each channel on, how many consecutive word channels sample side by side: in the same frames,
    // each two bytes behind the one before (channels of one period and kind, next to each other).
    std::vector<int> word_run;
    int64_t bytes = 0;
    int64_t samples(int c) const { return int64_t(first[size_t(c) + 1] - first[size_t(c)]); }
    const int64_t *at(int c) const { return offsets.data() + first[size_t(c)]; }
};

Cycle lay_out_cycle(const REORG *recs, int n, int64_t frames)
{
    Cycle cy;
    cy.first.assign(size_t(n) + 1, 0);
    for (int c = 0; c < n; ++c)
        cy.first[size_t(c) + 1] = cy.first[size_t(c)] + size_t(frames / recs[c].R_SPRES);
    cy.offsets.resize(cy.first[size_t(n)]);
    cy.pattern.reserve(cy.first[size_t(n)]);
    std::vector<size_t> next(cy.first.begin(), cy.first.end() - 1);
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < n; ++c)
            if (f % recs[c].R_SPRES == 0) {
                cy.pattern.push_back(uint8_t(c));
                cy.offsets[next[size_t(c)]++] = cy.bytes;
                cy.bytes += reorg_in_bytes(recs[c].R_DSIZE);
            }
    cy.word_run.assign(size_t(n) + 1, 0);
    for (int c = n - 1; c >= 0; --c) {
        if (recs[c].R_DSIZE != R_WORD)
            continue;
        bool beside = c + 1 < n && recs[c + 1].R_DSIZE == R_WORD && cy.samples(c) == cy.samples(c + 1);
        for (int64_t j = 0; beside && j < cy.samples(c); ++j)
            beside = cy.at(c + 1)[j] == cy.at(c)[j] + 2;
        cy.word_run[size_t(c)] = beside ? cy.word_run[size_t(c) + 1] + 1 : 1;
    }
    return cy;
}

// Reads the image through one buffer in large reads, keeping a sample that straddles two reads whole.
// (Reads rather than a mapping: an image on a card that goes away or shrinks gives a failed read, not a
// fault, and is no slower.)
class Input {
public:
    Input(QFile &f, int64_t length) : f_(f), left_(length), buf_(size_t(std::clamp<int64_t>(length, 2, READBUF))) {}
    // At least `need` (at most READBUF) bytes at p(); false when the image cannot give them.
    bool ensure(int64_t need)
    {
        if (end_ - pos_ >= need)
            return true;
        const int64_t keep = end_ - pos_;
        std::memmove(buf_.data(), buf_.data() + pos_, size_t(keep));
        pos_ = 0;
        end_ = keep;
        const int64_t want = std::min<int64_t>(int64_t(buf_.size()) - keep, left_);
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
    void skip(int64_t k) { pos_ += k; }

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
    if (r.R_FOFFS + len > r.R_OFFSET || !write_at(out, r.R_FOFFS, r.R_BUFFS, len))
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

// The strided loops: `cycles` cycles of `stride` bytes from p, the channel's samples at the k offsets
// `at` inside each cycle, appended to out in stream order. K fixes k for the common counts of samples
// per cycle, so that the offsets sit in registers and the inner loop unrolls; K 0 takes k as it comes.
// The offsets are copied first: out may point anywhere, so the compiler would otherwise reload them
// after every store.
template <int K, typename Each>
void for_each_sample(const uint8_t *p, int64_t cycles, int64_t stride, const int64_t *at, int64_t k, Each each)
{
    if constexpr (K > 0) {
        int64_t a[K];
        std::copy(at, at + K, a);
        for (int64_t i = 0; i < cycles; ++i, p += stride)
            for (int j = 0; j < K; ++j)
                each(p + a[j]);
    } else {
        for (int64_t i = 0; i < cycles; ++i, p += stride)
            for (int64_t j = 0; j < k; ++j)
                each(p + at[j]);
    }
}

template <int K>
uint8_t *sort_words(const uint8_t *p, int64_t cycles, int64_t stride, const int64_t *at, int64_t k, uint8_t *out)
{
    // High byte first in the image as in the sorted file: a plain copy.
    for_each_sample<K>(p, cycles, stride, at, k, [&out](const uint8_t *s) {
        std::memcpy(out, s, 2);
        out += 2;
    });
    return out;
}

template <int K>
uint8_t *sort_bytes(const uint8_t *p, int64_t cycles, int64_t stride, const int64_t *at, int64_t k, uint8_t *out)
{
    for_each_sample<K>(p, cycles, stride, at, k, [&out](const uint8_t *s) { *out++ = *s; });
    return out;
}

template <int K>
uint8_t *sort_differences(const uint8_t *p, int64_t cycles, int64_t stride, const int64_t *at, int64_t k,
                          uint8_t *out, REORG &r)
{
    uint16_t sum = r.R_LASTV;
    const uint16_t ancor = r.R_ANCOR;
    for_each_sample<K>(p, cycles, stride, at, k, [&out, &sum, ancor](const uint8_t *s) {
        sum = uint16_t(sum + int8_t(*s));
        put_be16(out, uint16_t(sum + ancor));
        out += 2;
    });
    r.R_LASTV = sum;
    return out;
}

using SortFn = uint8_t *(*)(const uint8_t *, int64_t, int64_t, const int64_t *, int64_t, uint8_t *);

SortFn copy_kernel(int8_t dsize, int64_t k)
{
    const bool word = dsize == R_WORD;
    switch (k) {
    case 1:
        return word ? sort_words<1> : sort_bytes<1>;
    case 2:
        return word ? sort_words<2> : sort_bytes<2>;
    case 4:
        return word ? sort_words<4> : sort_bytes<4>;
    default:
        return word ? sort_words<0> : sort_bytes<0>;
    }
}

// Eight word channels side by side (channel g's sample at row + 2g, rows at the k offsets of each
// cycle): eight rows at a time are one 8 x 8 transposition of 16-bit words, eight loads and eight
// stores for 64 samples where the strided loops take 64 of each.
void sort_eight_words(const uint8_t *p, int64_t cycles, int64_t stride, const int64_t *at, int64_t k,
                      uint8_t *const *out)
{
    const int64_t total = cycles * k;
    int64_t s = 0, i = 0, j = 0;
    auto next_row = [&] {
        const uint8_t *row = p + i * stride + at[j];
        if (++j == k) {
            j = 0;
            ++i;
        }
        return row;
    };
#if defined(__SSE2__)
    for (; s + 8 <= total; s += 8) {
        __m128i a[8], t[8], u[8];
        for (int r = 0; r < 8; ++r)
            a[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(next_row()));
        for (int r = 0; r < 8; r += 2) {
            t[r] = _mm_unpacklo_epi16(a[r], a[r + 1]);
            t[r + 1] = _mm_unpackhi_epi16(a[r], a[r + 1]);
        }
        for (int r = 0; r < 8; r += 4) {
            u[r] = _mm_unpacklo_epi32(t[r], t[r + 2]);
            u[r + 1] = _mm_unpackhi_epi32(t[r], t[r + 2]);
            u[r + 2] = _mm_unpacklo_epi32(t[r + 1], t[r + 3]);
            u[r + 3] = _mm_unpackhi_epi32(t[r + 1], t[r + 3]);
        }
        for (int g = 0; g < 8; g += 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out[g] + 2 * s), _mm_unpacklo_epi64(u[g / 2], u[g / 2 + 4]));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out[g + 1] + 2 * s), _mm_unpackhi_epi64(u[g / 2], u[g / 2 + 4]));
        }
    }
#endif
    // The last rows (all of them without the vector unit) one word at a time.
    for (; s < total; ++s) {
        const uint8_t *row = next_row();
        for (int g = 0; g < 8; ++g)
            std::memcpy(out[g] + 2 * s, row + 2 * g, 2);
    }
}

// Makes room for `bytes` more in channel r's buffer, writing it out when they would not fit.
bool room_for(REORG &r, int64_t bytes, QFile &out)
{
    return r.R_BUFFE - r.R_BUFFP >= bytes || flush(r, out);
}

// Sorts `cycles` whole cycles at p into the channels' buffers.
bool sort_cycles(const uint8_t *p, int64_t cycles, const Cycle &cy, int n, REORG *recs, QFile &out)
{
    for (int c = 0; c < n;) {
        const int64_t k = cy.samples(c);
        const int64_t *at = cy.at(c);
        if (cy.word_run[size_t(c)] >= 8) {
            uint8_t *to[8];
            for (int g = 0; g < 8; ++g) {
                REORG &r = recs[c + g];
                if (!room_for(r, cycles * k * 2, out))
                    return false;
                to[g] = r.R_BUFFP;
                r.R_BUFFP += cycles * k * 2;
                r.R_FSIZE = int32_t(r.R_BUFFP - r.R_BUFFS);
            }
            sort_eight_words(p, cycles, cy.bytes, at, k, to);
            c += 8;
            continue;
        }
        REORG &r = recs[c];
        if (!room_for(r, cycles * k * reorg_out_bytes(r.R_DSIZE), out))
            return false;
        if (r.R_DSIZE == R_DIFF) {
            switch (k) {
            case 1:
                r.R_BUFFP = sort_differences<1>(p, cycles, cy.bytes, at, k, r.R_BUFFP, r);
                break;
            case 2:
                r.R_BUFFP = sort_differences<2>(p, cycles, cy.bytes, at, k, r.R_BUFFP, r);
                break;
            default:
                r.R_BUFFP = sort_differences<0>(p, cycles, cy.bytes, at, k, r.R_BUFFP, r);
                break;
            }
        } else {
            r.R_BUFFP = copy_kernel(r.R_DSIZE, k)(p, cycles, cy.bytes, at, k, r.R_BUFFP);
        }
        r.R_FSIZE = int32_t(r.R_BUFFP - r.R_BUFFS);
        ++c;
    }
    return true;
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
    return reorg_scan(in, n, length, recs, out, true, REORG_BUFFER_BYTES);
}

int reorg_scan(QFile &in, int n, int64_t length, REORG *recs, QFile &out, bool whole_cycles, int64_t buffer_bytes)
{
    if (n <= 0)
        return 0;
    const std::vector<int64_t> counts = reorg_sample_counts(recs, n, length);
    const int64_t frames = cycle_frames(recs, n, MAX_CYCLE_SLOTS / n);
    const Cycle cy = frames > 0 ? lay_out_cycle(recs, n, frames) : Cycle{};
    whole_cycles = whole_cycles && frames > 0 && cy.bytes <= READBUF;

    // Output buffers: shares of buffer_bytes by each channel's bytes per cycle (equal shares without a
    // cycle), each at least one piece of cycles and never more than the channel's whole region.
    int64_t out_per_cycle = 0;
    for (int c = 0; c < n && frames > 0; ++c)
        out_per_cycle += cy.samples(c) * reorg_out_bytes(recs[c].R_DSIZE);
    const int64_t piece = whole_cycles ? std::max<int64_t>(1, SORT_PIECE / cy.bytes) : 0;
    std::vector<int64_t> capacity(static_cast<size_t>(n));
    int64_t all = 0;
    for (int c = 0; c < n; ++c) {
        const int64_t ob = reorg_out_bytes(recs[c].R_DSIZE);
        const int64_t k = frames > 0 ? cy.samples(c) : 0;
        const int64_t s = std::max({frames > 0 ? buffer_bytes * k * ob / out_per_cycle : buffer_bytes / n,
                                    piece * k * ob, int64_t(4)});
        capacity[size_t(c)] = std::min(s, counts[size_t(c)] * ob + 2);
        all += capacity[size_t(c)];
    }
    // Not cleared: only what the loops put in a buffer is ever written.
    const std::unique_ptr<uint8_t[]> buffers(new uint8_t[size_t(all)]);
    for (int64_t c = 0, at = 0; c < n; at += capacity[size_t(c)], ++c) {
        REORG &r = recs[c];
        r.R_BUFFS = r.R_BUFFP = buffers.get() + at;
        r.R_BUFFE = r.R_BUFFS + capacity[size_t(c)];
        r.R_FSIZE = 0;
        r.R_COUNT = 1;
        r.R_LASTV = 0;
    }

    Input input(in, length);
    std::vector<int64_t> left = counts;
    if (whole_cycles) {
        const int64_t cycles = length / cy.bytes;
        const int64_t block = std::max<int64_t>(1, READBUF / cy.bytes);
        for (int64_t done = 0; done < cycles;) {
            const int64_t m = std::min(block, cycles - done);
            if (!input.ensure(m * cy.bytes))
                return -1;
            for (int64_t i = 0; i < m; i += piece)
                if (!sort_cycles(input.p() + i * cy.bytes, std::min(piece, m - i), cy, n, recs, out))
                    return -1;
            input.skip(m * cy.bytes);
            done += m;
        }
        for (int c = 0; c < n; ++c)
            left[size_t(c)] -= cycles * cy.samples(c);
    }
    const int64_t rest = std::accumulate(left.begin(), left.end(), int64_t(0));
    if (frames > 0) {
        // Sample by sample from the start of a cycle: the end of the image, or all of it.
        size_t s = 0;
        for (int64_t k = 0; k < rest; ++k) {
            if (!take(recs[cy.pattern[s]], input, out))
                return -1;
            if (++s == cy.pattern.size())
                s = 0;
        }
    } else {
        // A long cycle: each channel's count-down holds the frames to its next sample, and the walk
        // jumps from one frame in which some channel takes a sample to the next, so long stretches of
        // empty frames cost nothing.
        for (int64_t k = 0; k < rest;) {
            int64_t step = INT64_MAX;
            for (int c = 0; c < n; ++c)
                step = std::min(step, recs[c].R_COUNT);
            for (int c = 0; c < n && k < rest; ++c) {
                REORG &r = recs[c];
                r.R_COUNT -= step - 1;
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
