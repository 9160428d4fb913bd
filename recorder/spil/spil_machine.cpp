// The SPIL machine. Code operands are big-endian; values in channel memory are in host order. A pass
// starts with both registers, the flags and the destinations cleared.
#include "recorder/spil/spil_machine.h"

#include "platform/ports/ports.h"
#include "recorder/spil/spil_container.h"
#include "recorder/spil/spil_ops.h"
#include "recorder/link/utils.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace spil {

// Runs the compiled programs held in spilbuff, one byte-coded operation at a time, against the
// memory of a recording channel. ini_urts reads a slot's head and runs the start part once; the
// place where that run ends becomes the entry of the real-time part. After that smp_uspil1 to
// smp_uspil4 pass each sample through handler to us_vm, and a finished pass that set a result goes
// to the sample store. Code and memory accesses by a program's operands are checked in Pass, where
// a fault ends the pass. The slot table, the result flag and specials are shared by all slots.
static_assert(std::endian::native == std::endian::little, "the accumulator words assume a little-endian host");

// Shared by the programs of all slots: special reads these words and special_byte hands out a
// place to write. They keep their values between passes until reset_machine clears them.
uint16_t specials[NUM_SPECIALS] = {};
// RSPIKE0 makes this variable itself the store destination, so a program can change it for all
// slots.
uint16_t rspike = 0;
// Holds slot + 1 of the one program whose results handler keeps from the sample store; 0 matches
// no slot, so nothing is held back.
int16_t spezspil = 0;
uint8_t spil_sio = 0;

// round(128 + 127 * sin(2i degrees)).
const uint8_t sintab[180] = {
    128, 132, 137, 141, 146, 150, 154, 159, 163, 167, 171, 176, 180, 184, 188, 191, 195, 199, 203, 206,
    210, 213, 216, 219, 222, 225, 228, 231, 233, 236, 238, 240, 242, 244, 246, 247, 249, 250, 251, 252,
    253, 254, 254, 255, 255, 255, 255, 255, 254, 254, 253, 252, 251, 250, 249, 247, 246, 244, 242, 240,
    238, 236, 233, 231, 228, 225, 222, 219, 216, 213, 210, 206, 203, 199, 195, 191, 188, 184, 180, 176,
    171, 167, 163, 159, 154, 150, 146, 141, 137, 132, 128, 124, 119, 115, 110, 106, 102, 97,  93,  89,
    85,  80,  76,  72,  68,  65,  61,  57,  53,  50,  46,  43,  40,  37,  34,  31,  28,  25,  23,  20,
    18,  16,  14,  12,  10,  9,   7,   6,   5,   4,   3,   2,   2,   1,   1,   1,   1,   1,   2,   2,
    3,   4,   5,   6,   7,   9,   10,  12,  14,  16,  18,  20,  23,  25,  28,  31,  33,  37,  40,  43,
    46,  50,  53,  57,  61,  65,  68,  72,  76,  80,  85,  89,  93,  97,  102, 106, 110, 115, 119, 124,
};

namespace {

// These are word indexes into specials, not byte offsets.
constexpr int SP_STOFLG = 17;
constexpr int SP_EXTIOFLG = 19;
constexpr int SP_WORKLOAD = 22;
constexpr int SP_CURR_NUM = 27;
constexpr int SP_SPILSER = 60;
// The activity record and its field offsets.
constexpr int ACC_SIZE = 74;

// What ini_urts learns about one slot. The default values describe an empty slot: entry -1 stops
// handler, and the empty code range 0..0 makes us_vm refuse any start position.
struct SlotEntry {
    int entry = -1; // position of the real-time part in spilbuff, -1: no handler
    // Position in spilbuff taken from the second head word, or -1 when that word is 0.
    int nrt = -1;
    int channel = 0;
    // First byte behind the four-byte head; codeEnd is one past the program's last byte.
    int codeStart = 0;
    int codeEnd = 0;
    // Bytes of channel memory the program asks for in its head. Pass::at measures accesses against
    // this number, not against the size of the pool.
    int need = 0;
};

SlotEntry slotTable[NUM_SLOTS];
// Set by the RESULT operation, cleared at the start of us_vm and again after a fault. There is one
// flag for all slots, so it has to be read before the next pass starts.
bool result = false;
int urts_init = 0;
// State of the RAND operations. It carries over from pass to pass and is shared by all slots, so
// one program's draws shift the sequence another one sees.
uint16_t rnd = 0;
SampleStore store = nullptr;

// The checked state of one pass.
struct Pass {
    // The channel's CHN_BUFF; it may be null, in which case the first access through at() faults.
    uint8_t *mem;
    int need;
    int codeEnd;
    CHANPAR &cp;
    int pc;
    // t holds a copy of a time or scan value for pl to point at. It lives inside the Pass, so that
    // pointer must not outlast the pass.
    uint32_t r1 = 0, r2 = 0, t = 0;
    // Store destinations, null until an operation sets them; a store without a destination faults.
    // pw and pl come from checked accesses or from fixed variables, so the stores themselves test
    // for null alone.
    uint8_t *pw = nullptr; // 2 bytes
    uint8_t *pl = nullptr; // 4 bytes
    uint8_t *pb = nullptr; // bytes up to pbEnd
    uint8_t *pbEnd = nullptr;
    // Compare flags: 0x40 equal, 0x80 less, 0x20 less when taken as unsigned. They stay until the
    // next compare, so operations may stand between a compare and its branch.
    uint8_t f = 0;
    // The condition tested by the TB and LTB jumps, set by SCPF and cleared by CCPF.
    bool c = false;
    // Sticky: nothing clears it within a pass. Helpers return 0 or null after setting it, and run
    // stops before the next operation.
    bool fault = false;

    // Code reads.
    uint8_t b()
    {
        // Past the end the read gives 0 and pc stays put. A caller that must not act on this 0 has
        // to test fault first, since 0 is also a valid operand.
        if (pc >= codeEnd) {
            fault = true;
            return 0;
        }
        return spilbuff[pc++];
    }
    uint16_t w()
    {
        // The high byte is read in a statement of its own because C++ does not fix the order in
        // which the two sides of | are evaluated. The bytes 12 34 (hex) give 0x1234.
        const uint16_t hi = b();
        return uint16_t((hi << 8) | b());
    }
    uint32_t l()
    {
        const uint32_t hi = w();
        return (hi << 16) | w();
    }
    // Memory.
    uint8_t *at(uint32_t off, uint32_t n)
    {
        // The range is checked as a whole: with need 8 a word at offset 6 passes and one at 7
        // faults. Offsets come from operands of one or two bytes plus small steps, so the sum
        // cannot wrap at 32 bits.
        if (!mem || off + n > uint32_t(need)) {
            fault = true;
            return nullptr;
        }
        return mem + off;
    }
    uint16_t rd16(uint32_t off)
    {
        // Stays 0 when at() refuses, so the rest of the operation works with a defined value. The
        // copy by memcpy also allows odd offsets.
        uint16_t v = 0;
        if (uint8_t *p = at(off, 2))
            std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t rd32(uint32_t off)
    {
        uint32_t v = 0;
        if (uint8_t *p = at(off, 4))
            std::memcpy(&v, p, 4);
        return v;
    }
    void wr16(uint32_t off, uint16_t v)
    {
        if (uint8_t *p = at(off, 2))
            std::memcpy(p, &v, 2);
    }
    void wr32(uint32_t off, uint32_t v)
    {
        if (uint8_t *p = at(off, 4))
            std::memcpy(p, &v, 4);
    }
    CHANPAR *chan(uint8_t c)
    {
        // Channel numbers come straight from the code, so they are checked before they index
        // olpars.
        if (c >= NUM_CHANNELS) {
            fault = true;
            return nullptr;
        }
        return &olpars[c];
    }
};

// Word operations replace the low half of a register and keep the high half: 0x00010000 with the
// word 5 becomes 0x00010005. A program that goes on with long operations needs EXTWL or a long
// load first.
inline void setw(uint32_t &r, uint32_t v)
{
    r = (r & 0xFFFF0000u) | (v & 0xFFFFu);
}

// Widens the low word with its sign: 0xFFFE becomes 0xFFFFFFFE, which is -2 in both widths. The
// high half of the input is ignored.
inline uint32_t sext16(uint32_t v)
{
    return uint32_t(int32_t(int16_t(uint16_t(v))));
}

// Copies bytes instead of casting the pointer, since a destination may lie at an odd address or
// inside a variable of another type.
uint16_t load16(const void *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void store16(void *p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}

uint32_t load32(const void *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void store32(void *p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// Accumulator word w (0..3) of a channel: the high and low words of CHN_LACCU1, then of CHN_LACCU2.
uint8_t *accu_word(CHANPAR &cp, uint8_t w)
{
    auto *base = reinterpret_cast<uint8_t *>(w < 2 ? &cp.CHN_LACCU1 : &cp.CHN_LACCU2);
    // On a little-endian host the high word lies two bytes into the long, so the even w of each
    // pair adds 2: w = 0 gives the high word of CHN_LACCU1 and w = 3 the low word of CHN_LACCU2.
    // The caller must keep w within 0..3.
    return base + ((w & 1) ? 0 : 2);
}

// Shifts with counts of the register width or more: 0 for logical shifts, the sign for arithmetic ones.
int32_t asr32(int32_t v, uint32_t n)
{
    // C++ leaves a shift by 32 or more undefined, hence the separate case: -8 shifted by 40 gives
    // -1, and 8 gives 0.
    return n >= 32 ? (v < 0 ? -1 : 0) : v >> n;
}
uint32_t shl32(uint32_t v, uint32_t n)
{
    return n >= 32 ? 0 : v << n;
}
uint32_t lsr32(uint32_t v, uint32_t n)
{
    return n >= 32 ? 0 : v >> n;
}

// Signed division that cannot trap: by zero the caller keeps the target; the most negative value by -1
// wraps to itself.
int32_t div32(int32_t a, int32_t b)
{
    return int32_t(int64_t(a) / int64_t(b));
}

// Integer square root, rounded down, by Newton steps that start above the root and stop when the
// estimate no longer falls. For x = 10 the estimates are 10, 5, 3 and the result is 3.
uint16_t isqrt32(uint32_t x)
{
    if (x == 0)
        return 0;
    // 64 bits keep r + 1 from wrapping when x is 0xFFFFFFFF.
    uint64_t r = x;
    uint64_t y = (r + 1) / 2;
    while (y < r) {
        r = y;
        y = (r + x / r) / 2;
    }
    return uint16_t(r);
}

// The first-order high-pass: A = ((A << s) - A) >> s + x, result x - (A >> s).
int32_t highpass(Pass &p, int32_t x, uint32_t accOff, uint8_t k)
{
    // k packs three things: the shift in bits 0 to 4, bit 6 to take the shift from a memory word
    // instead (bits 0 to 5 are then its index), and bit 7 to return the absolute value. 0x83 means
    // shift 3, absolute.
    uint32_t s = k & 0x1F;
    if (k & 0x40)
        s = p.rd16(2u * (k & 0x3F)) & 0x1F;
    int32_t a = int32_t(p.rd32(accOff));
    // The product needs 64 bits. With s = 3, A = 80 and x = 20 the new A is (560 >> 3) + 20 = 90,
    // the estimate 90 >> 3 = 11 and the result 9. A holds the slow part of the signal scaled by
    // about 2 to the power s.
    a = int32_t(uint32_t((int64_t(a) * ((int64_t(1) << s) - 1)) >> s) + uint32_t(x));
    p.wr32(accOff, uint32_t(a));
    const int32_t est = a >> s;
    int32_t y = int32_t(uint32_t(x) - uint32_t(est));
    // Negated as unsigned so that the most negative value wraps to itself instead of overflowing.
    if (k & 0x80)
        y = y < 0 ? int32_t(0u - uint32_t(y)) : y;
    return y;
}

// The symmetric low-pass filters on a history of 3, 11 or 23 samples, newest first.
uint32_t symmetric(Pass &p, int32_t x, uint32_t a, uint8_t mode)
{
    static constexpr int lengths[4] = {1, 3, 11, 23};
    // The low two bits of mode choose the history length; 0 keeps a single sample and passes it
    // through unchanged. The high four bits choose what is returned.
    const int filter = mode & 3;
    const int n = lengths[filter];
    uint8_t *h = p.at(a, uint32_t(2 * n));
    if (!h)
        return 0;
    // Moves the history one word back to free the first place. The regions overlap, so memmove is
    // required.
    std::memmove(h + 2, h, size_t(2 * (n - 1)));
    store16(h, uint16_t(x));
    auto xs = [h](int i) { return int32_t(int16_t(load16(h + 2 * i))); };
    int32_t y = xs(0);
    int32_t centre = xs(0);
    if (filter == 1) {
        // Weights 1, 2, 1 over 4, rounded down in two steps: samples 4, 10, 8 give (6 + 10) >> 1 =
        // 8.
        y = (((xs(0) + xs(2)) >> 1) + xs(1)) >> 1;
        centre = xs(1);
    } else if (filter == 2) {
        // The weights add up to 64 (1 + 1 + 32 + 38 - 8), so a constant input comes out unchanged.
        // Any change to a weight has to keep this sum equal to the divisor; the 23-sample filter
        // below does the same with 256.
        y = (xs(0) + xs(10) + 32 * xs(5) + 19 * (xs(4) + xs(6)) - 4 * (xs(2) + xs(8))) / 64;
        centre = xs(5);
    } else if (filter == 3) {
        y = (128 * xs(11) + 80 * (xs(10) + xs(12)) + 12 * (xs(6) + xs(16)) + 2 * (xs(2) + xs(20)) - (xs(0) + xs(22)) -
             5 * (xs(4) + xs(18)) - 24 * (xs(8) + xs(14))) /
            256;
        centre = xs(11);
    }
    // 0 returns the filtered value and an odd number returns it minus the middle sample. Other
    // values pack both, the difference in the high word: with y = 8 and middle 10 the result is
    // 0xFFFE0008. Word operations keep just the low half of that.
    const int out = mode >> 4;
    if (out == 0)
        return uint32_t(y);
    if (out & 1)
        return uint32_t(y - centre);
    return (uint32_t(uint16_t(y - centre)) << 16) | uint16_t(y);
}

// The three-axis activity function with its record at a.
int32_t activity(Pass &p, uint8_t cx, uint8_t cy, uint8_t cz, uint32_t a)
{
    // All three numbers are checked before the record is touched, so a bad channel leaves the
    // record as it was.
    CHANPAR *ch[3] = {p.chan(cx), p.chan(cy), p.chan(cz)};
    uint8_t *r = p.at(a, ACC_SIZE);
    if (!r || !ch[0] || !ch[1] || !ch[2])
        return 0;
    auto u8 = [r](int o) -> uint8_t & { return r[o]; };
    auto g16 = [r](int o) { return load16(r + o); };
    auto s16 = [r](int o, uint16_t v) { store16(r + o, v); };
    auto g32 = [r](int o) { return int32_t(load32(r + o)); };
    auto s32 = [r](int o, int32_t v) { store32(r + o, uint32_t(v)); };
    // Byte offsets into the record. The last field is a table of 16 one-byte counters, so 58 + 16
    // must stay equal to ACC_SIZE, which is the length checked above.
    enum : int {
        DCS_SHIFT = 0, AVG_SHIFT = 1, AVG_NUM = 2, HIS_NUM = 4, YLIMIT = 6, XLIMIT = 8, LOWLIMIT = 10, PCODE = 12,
        CODCHANGEr = 14, XRES = 16, YRES = 18, ZRES = 20, TOTACT = 22, ACCU = 24, ACCU1 = 28, ACCU2 = 32, ACCU3 = 36,
        XACCU = 40, YACCU = 44, ZACCU = 48, COUNT = 52, HCOUNT = 54, LASTCODE = 56, CODCHANGE = 57, HBUFF = 58,
    };
    const uint32_t s = u8(DCS_SHIFT) & 0x1F;
    static constexpr int dc[3] = {ACCU1, ACCU2, ACCU3};
    static constexpr int sums[3] = {XACCU, YACCU, ZACCU};
    // For each axis a running mean is updated as in highpass. The distance of the sample from that
    // mean is added without its sign to the common sum ACCU, while the sample less the channel
    // offset is added to the axis's own sum.
    for (int i = 0; i < 3; ++i) {
        const int32_t v = int16_t(ch[i]->CHN_RESULT);
        const int32_t o = int16_t(ch[i]->CHN_OFFSET);
        int32_t acc = g32(dc[i]);
        acc = int32_t(uint32_t((int64_t(acc) * ((int64_t(1) << s) - 1)) >> s) + uint32_t(v));
        s32(dc[i], acc);
        const int32_t d = int32_t(uint32_t(v) - uint32_t(acc >> s));
        s32(ACCU, int32_t(uint32_t(g32(ACCU)) + (d < 0 ? 0u - uint32_t(d) : uint32_t(d))));
        s32(sums[i], int32_t(uint32_t(g32(sums[i])) + uint32_t(v - o)));
    }
    s16(COUNT, uint16_t(g16(COUNT) + 1));
    // A block of AVG_NUM samples is complete. The sums start again at 0, but the running means
    // ACCU1 to ACCU3 go on, or the filter would have to settle anew in each block.
    if (g16(COUNT) == g16(AVG_NUM)) {
        s16(COUNT, 0);
        // The sums are divided by a shift, so the results are true averages when AVG_NUM is 2 to
        // the power AVG_SHIFT: 16 samples with shift 4 turn a sum of 640 into 40.
        const uint32_t t = u8(AVG_SHIFT) & 0x1F;
        s16(TOTACT, uint16_t(g32(ACCU) >> t));
        s16(XRES, uint16_t(g32(XACCU) >> t));
        s16(YRES, uint16_t(g32(YACCU) >> t));
        s16(ZRES, uint16_t(g32(ZACCU) >> t));
        s32(ACCU, 0);
        s32(XACCU, 0);
        s32(YACCU, 0);
        s32(ZACCU, 0);
        const int x = int16_t(g16(XRES)), y = int16_t(g16(YRES)), z = int16_t(g16(ZRES));
        const int yl = int16_t(g16(YLIMIT)), xl = int16_t(g16(XLIMIT)), low = int16_t(g16(LOWLIMIT));
        // The order of the tests decides: y goes before z and z before x, and 0 remains when no
        // limit is passed. With y = 50, YLIMIT 30, z = -20 and LOWLIMIT 10 the class is 3. The
        // highest class, 14, stays inside the 16 counters.
        int cls = 0;
        if (y > yl)
            cls = z > low ? 2 : z < -low ? 3 : 1;
        else if (y < -yl)
            cls = 14;
        else if (z > xl)
            cls = 6;
        else if (z < -xl)
            cls = 8;
        else if (x > xl)
            cls = 5;
        else if (x < -xl)
            cls = 7;
        u8(HBUFF + cls) = uint8_t(u8(HBUFF + cls) + 1);
        // Counts changes from one block to the next; LASTCODE survives the end of a histogram, so
        // a change across that border counts too.
        if (cls != u8(LASTCODE))
            u8(CODCHANGE) = uint8_t(u8(CODCHANGE) + 1);
        u8(LASTCODE) = uint8_t(cls);
        s16(HCOUNT, uint16_t(g16(HCOUNT) + 1));
        // After HIS_NUM blocks the most frequent class is published and the counters are cleared.
        // The comparison is strict, so on a tie the lower class number wins.
        if (g16(HCOUNT) == g16(HIS_NUM)) {
            s16(HCOUNT, 0);
            int best = 0;
            int bestCount = 0;
            for (int k = 0; k < 16; ++k)
                if (u8(HBUFF + k) > bestCount) {
                    best = k;
                    bestCount = u8(HBUFF + k);
                }
            s16(PCODE, uint16_t(best));
            std::memset(r + HBUFF, 0, 16);
            s16(CODCHANGEr, u8(CODCHANGE));
            u8(CODCHANGE) = 0;
        }
    }
    // Between blocks this is still the value of the last finished block.
    return int16_t(g16(TOTACT));
}

// Fixed-point text of v with the decimal places of the low 3 bits of f.
int fixed_text(char *out, size_t size, int64_t v, uint8_t f)
{
    // Up to 7 places: v = -1234 with 2 places gives "-12.34".
    const int places = f & 7;
    if (places == 0)
        return std::snprintf(out, size, "%lld", static_cast<long long>(v));
    int64_t div = 1;
    for (int i = 0; i < places; ++i)
        div *= 10;
    // The sign is printed apart from the digits, because the whole part of a value such as -5 with
    // 2 places is 0 and could not carry it: the text is "-0.05". The magnitude is formed as
    // unsigned so the most negative value works too.
    const bool neg = v < 0;
    const uint64_t m = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    return std::snprintf(out, size, "%s%llu.%0*llu", neg ? "-" : "", static_cast<unsigned long long>(m / uint64_t(div)),
                         places, static_cast<unsigned long long>(m % uint64_t(div)));
}

// The text building of SBUFF: the text slot at a, then sub-operations up to SBUFF_END.
void text_build(Pass &p)
{
    p.b(); // the byte the compiler writes ahead of the offset
    const uint32_t a = p.w();
    uint8_t *slot = p.at(a, 1);
    if (p.fault)
        return;
    // A text slot has 24 bytes, fewer when the program's memory ends sooner. With the closing zero
    // that leaves room for 23 characters.
    const uint32_t slotEnd = std::min<uint32_t>(a + 24, uint32_t(p.need));
    uint8_t *end = p.mem + slotEnd;
    uint8_t *pb = slot;
    // Writes one character and moves on; a full slot faults, which ends the text and the pass.
    // Bytes written up to then stay in memory.
    auto append = [&](uint8_t ch) {
        if (pb >= end) {
            p.fault = true;
            return;
        }
        *pb++ = ch;
    };
    auto append_text = [&](const char *t, int n) {
        for (int i = 0; i < n && !p.fault; ++i)
            append(uint8_t(t[i]));
    };
    char tmp[32];
    while (!p.fault) {
        const uint8_t sub = p.b();
        if (p.fault)
            return;
        switch (sub) {
        case 0: { // inline text
            const uint8_t n = p.b();
            for (int i = 0; i < n && !p.fault; ++i)
                append(p.b());
            break;
        }
        case 1: { // the text of another variable, at most 36 characters
            const uint32_t from = p.w();
            for (int i = 0; i < 36 && !p.fault; ++i) {
                const uint8_t *q = p.at(from + uint32_t(i), 1);
                if (!q || *q == 0)
                    break;
                append(*q);
            }
            break;
        }
        case 2: { // a word variable
            // The operand is a memory offset. The word at 0 goes in as one character, its low
            // byte; the word at 2 as four hex digits, 0x1A as "001a".
            const uint8_t t = p.b();
            if (t == 0)
                append(uint8_t(p.rd16(0)));
            else if (t == 2)
                append_text(tmp, std::snprintf(tmp, sizeof tmp, "%04x", unsigned(p.rd16(2))));
            break; // other offsets use the recorder's own format, which the host does not have
        }
        case 3: // the serial input text: the recorder's, none on the host
            break;
        // Compares with the text at the write position without moving it. All n operand bytes are
        // read even after a mismatch, so that pc ends on the next sub-operation. The flag is the
        // one BREQ and BRNE test.
        case 4: { // compare
            const uint8_t n = p.b();
            bool equal = true;
            for (int i = 0; i < n && !p.fault; ++i) {
                const uint8_t ch = p.b();
                if (pb + i >= end) {
                    p.fault = true;
                    break;
                }
                equal = equal && pb[i] == ch;
            }
            p.f = equal ? 0x40 : 0;
            break;
        }
        case 5: { // make room for one character, inside the slot
            // The bytes behind the write position move up by one and the last of them drops out
            // when the slot's end is reached. The position itself stays, so the next append fills
            // the gap. With 4 bytes left, 3 are moved.
            const ptrdiff_t n = std::min<ptrdiff_t>(35, end - pb - 1);
            if (n > 0)
                std::memmove(pb + 1, pb, size_t(n));
            break;
        }
        case 6: { // a long variable
            const uint8_t t = p.b();
            if (t == 4)
                append_text(tmp, std::snprintf(tmp, sizeof tmp, "%08x", unsigned(p.rd32(4))));
            break;
        }
        // Closes the text with a zero and leaves the place behind it as the destination of
        // MOVBP1R. This is the one regular way out of the loop; code that ends without it faults
        // in b().
        case 7:
            append(0);
            p.pb = pb;
            p.pbEnd = end;
            return;
        case 8: { // fixed-point number
            const uint8_t k = p.b();
            const uint8_t t = p.b();
            const uint8_t f = p.b();
            // k = 6 reads a long, other values read a signed word; t is the memory offset and f
            // the number of decimal places.
            const int64_t v = k == 6 ? int64_t(int32_t(p.rd32(t))) : int64_t(int16_t(p.rd16(t)));
            if (!p.fault)
                append_text(tmp, fixed_text(tmp, sizeof tmp, v, f));
            break;
        }
        default:
            break;
        }
    }
}

// Most sub-operations have no effect on the host, but their operands are still read: otherwise pc
// would stop inside them and the next loop would run operand bytes as codes.
void serial_out(Pass &p)
{
    const uint8_t sub = p.b();
    switch (sub) {
    case 0: {
        const uint8_t n = p.b();
        // Needs no fault test: n is at most 255, and b() past the end just returns 0.
        for (int i = 0; i < n; ++i)
            p.b();
        break;
    }
    case 1: p.w(); break;
    case 2: p.b(); break;
    case 3: specials[SP_SPILSER] = 1; break;
    case 4: specials[SP_SPILSER] = 0; break;
    case 5: spil_sio = p.b(); break;
    case 6: {
        // The recorder's own port rate: while it streams online frames the host's port 1 keeps its
        // rate, or the frames would be lost.
        const uint8_t baud = p.b();
        // The fault test matters because a failed read gives 0, which would otherwise be taken as
        // a rate index.
        if (!p.fault && !online && baud < NUM_BAUD_INDEXES)
            sbaud1(baud);
        break;
    }
    default: break;
    }
}

// Prints nothing; it steps over the operands, whose number depends on the kind: a counted text, a
// word or a single byte. A new kind must be added here with its exact length.
void print_op(Pass &p)
{
    p.b();
    const uint8_t kind = p.b();
    if (kind == 1) {
        const uint8_t n = p.b();
        for (int i = 0; i < n; ++i)
            p.b();
    } else if (kind == 2) {
        p.w();
    } else if (kind == 3 || kind == 4) {
        p.b();
    }
}

// Reads a special word. A few indexes are answered with computed or fixed values before the array
// is consulted, so what a program stored under those indexes is not what it reads back. Indexes
// past the array give 0.
uint16_t special(const CHANPAR &cp, uint8_t i)
{
    if (i >= NUM_SPECIALS)
        return 0;
    if (i == 6)
        return 406;
    if (i == SP_CURR_NUM)
        return uint16_t(cp.CURR_NUM);
    if (i >= 11 && i <= 16) {
        const std::time_t now = std::time(nullptr);
        std::tm tm {};
        localtime_r(&now, &tm);
        // Indexes 11 to 16 are hour, minute, second, day, month from 1 and the two-digit year, in
        // local time: index 15 picks v[4], the month.
        const int v[6] = {tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_mday, tm.tm_mon + 1, (tm.tm_year + 1900) % 100};
        return uint16_t(v[i - 11]);
    }
    return specials[i];
}

// Gives the byte a program may write for index i. Some indexes are redirected to another word, so
// writes to them leave the named word alone, and an index above 26 cannot lead outside the array.
// On the little-endian host the byte is the low one of its word.
uint8_t *special_byte(uint8_t i)
{
    int v = i;
    if (i == 0 || i == 6 || i == 7 || i > 26)
        v = SP_EXTIOFLG;
    else if (i == 25 || i == 26)
        v = SP_WORKLOAD;
    return reinterpret_cast<uint8_t *>(&specials[v]);
}

// Executes codes from p.pc on and returns the position behind RTS_END, which ini_urts uses as the
// start of the next part. It returns -1 after a fault or when RTS_TSTSTO ends the pass early. A
// break after setting fault leaves just the switch; the loop condition then ends the pass.
int run(Pass &p)
{
    // Every operation advances pc (branch offsets count forward from their first byte), so a pass ends.
    while (!p.fault) {
        const uint8_t code = p.b();
        if (p.fault)
            break;
        switch (code) {
        case RTS_END:
            return p.pc;
        // Lets one pass in CHN_STOVAL go on. With value and count both 3, two passes stop here
        // with counts 2 and 1, and the third reloads 3 and continues. The -1 keeps handler from
        // storing, although it is no fault; a value of 0 stops here each time.
        case RTS_TSTSTO:
            if (p.cp.CHN_STOVAL == 0)
                return -1;
            p.cp.CHN_STOCNT = uint8_t(p.cp.CHN_STOCNT - 1);
            if (p.cp.CHN_STOCNT != 0)
                return -1;
            p.cp.CHN_STOCNT = p.cp.CHN_STOVAL;
            break;
        case RTS_PRINT:
        case RTS_EPRINT:
            print_op(p);
            break;
        case MOVWP1: p.pw = p.at(p.b(), 2); break;
        case MOVLP1: p.pl = p.at(p.b(), 4); break;
        case MOVWP1R:
            if (!p.pw) { p.fault = true; break; }
            store16(p.pw, uint16_t(p.r1));
            break;
        case MOVLP1R:
            if (!p.pl) { p.fault = true; break; }
            store32(p.pl, p.r1);
            break;
        case MOVBP1R:
            // The position does not advance, so a second store overwrites the same byte.
            if (!p.pb || p.pb >= p.pbEnd) { p.fault = true; break; }
            *p.pb = uint8_t(p.r1);
            break;
        // Marks the pass as having a result and aims the word destination at CHN_RESULT. The value
        // itself arrives with a later store such as MOVWP1R.
        case RESULT:
            result = true;
            p.pw = reinterpret_cast<uint8_t *>(&p.cp.CHN_RESULT);
            break;
        case RTACCUP: {
            CHANPAR *c = p.chan(p.b());
            const uint8_t w = p.b();
            if (c && w < 4)
                p.pw = accu_word(*c, w);
            else
                p.fault = true;
            break;
        }
        case ABUFFP: p.pw = p.at(p.w(), 2); break;
        case INPUTP1: {
            CHANPAR *c = p.chan(p.b());
            if (c)
                p.pw = reinterpret_cast<uint8_t *>(&c->CHN_RESULT);
            break;
        }
        case SBUFF: text_build(p); break;
        case SERIO: serial_out(p); break;

        case MOVWQRI1: setw(p.r1, p.b()); break;
        case MOVWQRI2: setw(p.r2, p.b()); break;
        case MOVLQRI1: p.r1 = p.b(); break;
        case MOVLQRI2: p.r2 = p.b(); break;
        case MOVWRE1: setw(p.r1, p.rd16(p.b())); break;
        case MOVWRE2: setw(p.r2, p.rd16(p.b())); break;
        case MOVLRE1: p.r1 = p.rd32(p.b()); break;
        case MOVLRE2: p.r2 = p.rd32(p.b()); break;
        case MOVWAB1: setw(p.r1, p.rd16(p.w())); break;
        case MOVWAB2: setw(p.r2, p.rd16(p.w())); break;
        // Unlike the long loads by byte offset above, which read four bytes, this one reads a word
        // and extends its sign to the whole register.
        case MOVLAB1: p.r1 = sext16(p.rd16(p.w())); break;
        case MOVLAB2: p.r2 = sext16(p.rd16(p.w())); break;
        case MOVWRI1: setw(p.r1, p.w()); break;
        case MOVWRI2: setw(p.r2, p.w()); break;
        case MOVLRI1: p.r1 = p.l(); break;
        case MOVLRI2: p.r2 = p.l(); break;
        case EXTWL1: p.r1 = sext16(p.r1); break;
        case EXTWL2: p.r2 = sext16(p.r2); break;
        case INPUT1:
        case INPUT2:
        case OFFSETW1:
        case OFFSETW2:
        case OFFSETL1:
        case OFFSETL2:
        case MULFACW1:
        case MULFACW2:
        case DIVFACW1:
        case DIVFACW2: {
            CHANPAR *c = p.chan(p.b());
            if (!c)
                break;
            // One body serves both registers. A new code for register 2 must be listed here, or it
            // would write to register 1.
            const bool two = code == INPUT2 || code == OFFSETW2 || code == OFFSETL2 || code == MULFACW2 || code == DIVFACW2;
            uint32_t &r = two ? p.r2 : p.r1;
            if (code == INPUT1 || code == INPUT2)
                setw(r, c->CHN_RESULT);
            else if (code == OFFSETW1 || code == OFFSETW2)
                setw(r, c->CHN_OFFSET);
            else if (code == OFFSETL1 || code == OFFSETL2)
                r = sext16(c->CHN_OFFSET);
            else if (code == MULFACW1 || code == MULFACW2)
                setw(r, c->CHN_MULF);
            else
                setw(r, c->CHN_DIVF);
            break;
        }
        // -32768 has no positive counterpart in a word and stays 0x8000.
        case ABSW1: setw(p.r1, int16_t(p.r1) < 0 ? uint32_t(-int32_t(int16_t(p.r1))) : p.r1); break;
        case ABSW2: setw(p.r2, int16_t(p.r2) < 0 ? uint32_t(-int32_t(int16_t(p.r2))) : p.r2); break;
        case ABSL1: p.r1 = int32_t(p.r1) < 0 ? 0u - p.r1 : p.r1; break;
        case ABSL2: p.r2 = int32_t(p.r2) < 0 ? 0u - p.r2 : p.r2; break;
        case FMSKW1: setw(p.r1, p.cp.CHN_FLTMSK); break;
        case FMSKW2: setw(p.r2, p.cp.CHN_FLTMSK); break;
        case FMSKL1: p.r1 = p.cp.CHN_FLTMSK; break;
        case FMSKL2: p.r2 = p.cp.CHN_FLTMSK; break;
        case ZDSTATW1: setw(p.r1, 0); break;
        case ZDSTATW2: setw(p.r2, 0); break;
        case ZDSTATL1: p.r1 = 0; break;
        case ZDSTATL2: p.r2 = 0; break;
        case TMUXW1: setw(p.r1, p.cp.CHN_TIMMUX); break;
        case TMUXW2: setw(p.r2, p.cp.CHN_TIMMUX); break;
        case TMUXL1: p.r1 = p.cp.CHN_TIMMUX; break;
        case TMUXL2: p.r2 = p.cp.CHN_TIMMUX; break;
        case RESVDW1: setw(p.r1, p.cp.CHN_DRSVD1); break;
        case RESVDW2: setw(p.r2, p.cp.CHN_DRSVD1); break;
        case RESVDL1: p.r1 = p.cp.CHN_DRSVD1; break;
        case RESVDL2: p.r2 = p.cp.CHN_DRSVD1; break;
        case CURSMPW1: setw(p.r1, p.cp.CHN_SMPCNT); break;
        case CURSMPW2: setw(p.r2, p.cp.CHN_SMPCNT); break;
        case CURSMPL1: p.r1 = p.cp.CHN_SMPCNT; break;
        case CURSMPL2: p.r2 = p.cp.CHN_SMPCNT; break;
        // Counts bytes up to the first zero. A text without one runs into the end of the program's
        // memory and faults there, so the loop ends.
        case SLENW1:
        case SLENW2:
        case SLENL1:
        case SLENL2: {
            const uint32_t a = p.w();
            uint32_t n = 0;
            while (!p.fault) {
                const uint8_t *q = p.at(a + n, 1);
                if (!q || *q == 0)
                    break;
                ++n;
            }
            uint32_t &r = (code == SLENW2 || code == SLENL2) ? p.r2 : p.r1;
            if (code == SLENW1 || code == SLENW2)
                setw(r, n);
            else
                r = n;
            break;
        }
        case RTACCUW1:
        case RTACCUW2:
        case RTACCUL1:
        case RTACCUL2: {
            CHANPAR *c = p.chan(p.b());
            const uint8_t w = p.b();
            if (!c || w > 3) {
                p.fault = true;
                break;
            }
            const uint16_t v = load16(accu_word(*c, w));
            uint32_t &r = (code == RTACCUW2 || code == RTACCUL2) ? p.r2 : p.r1;
            if (code == RTACCUW1 || code == RTACCUW2)
                setw(r, v);
            else
                r = sext16(v);
            break;
        }
        case SUMABF1:
        case SUMABF2: {
            const uint32_t a = p.w();
            const uint8_t n = p.b();
            int32_t sum = 0;
            for (uint32_t i = 0; i < n && !p.fault; ++i)
                sum = int32_t(uint32_t(sum) + uint32_t(int32_t(int16_t(p.rd16(a + 2 * i)))));
            (code == SUMABF1 ? p.r1 : p.r2) = uint32_t(sum);
            break;
        }
        case SINUS1:
        case SINUS2: {
            uint32_t &r = code == SINUS1 ? p.r1 : p.r2;
            // The register's low word is an angle in steps of 2 degrees, taken unsigned and modulo
            // 180. The table is turned round and scaled: 0 gives 2048 - 16 * 128 = 0, and 45 (90
            // degrees) gives 2048 - 16 * 255 = -2032.
            setw(r, uint32_t(2048 - 16 * int(sintab[uint16_t(r) % 180])));
            break;
        }
        case RAND1:
        case RAND2: {
            uint32_t &r = code == RAND1 ? p.r1 : p.r2;
            // The state runs modulo 65536, and the product's high word scales it to 0..r - 1.
            // After a reset the state becomes 51, then 1938; with 1000 in the register the second
            // draw is 1938000 >> 16 = 29. A register word of 0 gives 0.
            rnd = uint16_t(rnd * 37u + 51u);
            setw(r, (uint32_t(rnd) * uint16_t(r)) >> 16);
            break;
        }
        case RTS_HPW1:
        case RTS_HPW2:
        case RTS_HPL1:
        case RTS_HPL2:
        case RTS_HPC1:
        case RTS_HPC2: {
            const uint8_t in = p.b();
            const uint8_t acc = p.b();
            const uint8_t k = p.b();
            const bool two = code == RTS_HPW2 || code == RTS_HPL2 || code == RTS_HPC2;
            uint32_t &r = two ? p.r2 : p.r1;
            int32_t x = 0;
            if (code == RTS_HPC1 || code == RTS_HPC2) {
                CHANPAR *c = p.chan(in);
                x = c ? int16_t(c->CHN_RESULT) : 0;
            } else if (code == RTS_HPL1 || code == RTS_HPL2) {
                x = int32_t(p.rd32(in));
            } else {
                x = int16_t(p.rd16(in));
            }
            // Stops before the filter, which would otherwise take the 0 of a failed read into its
            // accumulator.
            if (p.fault)
                break;
            // For the two word codes, k = 0 selects a different function: logtrans of the long at
            // acc, with no filtering and no change to memory.
            if (k == 0 && (code == RTS_HPW1 || code == RTS_HPW2)) {
                setw(r, logtrans(p.rd32(acc)));
                break;
            }
            const int32_t y = highpass(p, x, acc, k);
            if (code == RTS_HPL1 || code == RTS_HPL2)
                r = uint32_t(y);
            else
                setw(r, uint32_t(y));
            break;
        }
        // Moving sum over a ring of words. The word at a is the byte index of the oldest sample,
        // the samples follow from a + 2, and the sum is kept at sumOff. The register receives the
        // sum, not the mean. Sum and ring must start out consistent, for example both cleared.
        case RTS_LPW1:
        case RTS_LPW2:
        case RTS_LPL1:
        case RTS_LPL2: {
            const uint8_t in = p.b();
            const uint32_t a = p.w();
            const uint8_t sumOff = p.b();
            const uint8_t len = p.b();
            const bool lng = code == RTS_LPL1 || code == RTS_LPL2;
            const int32_t x = lng ? int32_t(p.rd32(in)) : int16_t(p.rd16(in));
            // The ring's length in bytes: the operand (two per sample), or twice memory word 1.
            const uint32_t limit = len ? len : 2u * p.rd16(2);
            uint32_t idx = p.rd16(a);
            // The index lies in memory the program can write, so an odd or too large one restarts
            // at the ring's first place.
            if (idx >= limit || (idx & 1))
                idx = 0;
            const int16_t oldest = int16_t(p.rd16(a + 2 + idx));
            int32_t sum = int32_t(p.rd32(sumOff));
            // Adds the new sample and takes off the one it replaces: sum 40, new 10, oldest 7 give
            // 43. x is cut to a word even for the long codes, because the ring stores words and
            // the same amount must be taken off later.
            sum = int32_t(uint32_t(sum) + uint32_t(int32_t(int16_t(x))) - uint32_t(int32_t(oldest)));
            p.wr16(a + 2 + idx, uint16_t(x));
            // With a ring of 8 bytes the index goes 0, 2, 4, 6 and back to 0.
            idx += 2;
            if (idx >= limit)
                idx = 0;
            p.wr16(a, uint16_t(idx));
            p.wr32(sumOff, uint32_t(sum));
            uint32_t &r = (code == RTS_LPW2 || code == RTS_LPL2) ? p.r2 : p.r1;
            if (lng)
                r = uint32_t(sum);
            else
                setw(r, uint32_t(sum));
            break;
        }
        case RTS_HLPW1:
        case RTS_HLPW2:
        case RTS_HLPL1:
        case RTS_HLPL2: {
            const uint8_t in = p.b();
            const uint32_t a = p.w();
            const uint8_t mode = p.b();
            const bool lng = code == RTS_HLPL1 || code == RTS_HLPL2;
            const int32_t x = lng ? int32_t(p.rd32(in)) : int16_t(p.rd16(in));
            if (p.fault)
                break;
            const uint32_t y = symmetric(p, int16_t(x), a, mode);
            uint32_t &r = (code == RTS_HLPW2 || code == RTS_HLPL2) ? p.r2 : p.r1;
            if (lng)
                r = y;
            else
                setw(r, y);
            break;
        }
        // Values the host has no source for read as 0, after any operand byte has been stepped
        // over.
        case SERIOW1: p.b(); p.r1 = 0; break;
        case SERIOW2: p.b(); p.r2 = 0; break;
        case ATIMEL1: p.r1 = 0; break;
        case ATIMEL2: p.r2 = 0; break;
        case RTIMEL1: p.r1 = uint32_t(rtime); break;
        case RTIMEL2: p.r2 = uint32_t(rtime); break;
        case GLBSCAN1: p.r1 = 0; break;
        case GLBSCAN2: p.r2 = 0; break;
        case RSPIKE1: setw(p.r1, rspike); break;
        case RSPIKE2: setw(p.r2, rspike); break;
        case ATIMEL0: p.t = 0; p.pl = reinterpret_cast<uint8_t *>(&p.t); break;
        // pl points at a copy, so a store through it cannot alter rtime.
        case RTIMEL0: p.t = uint32_t(rtime); p.pl = reinterpret_cast<uint8_t *>(&p.t); break;
        case GLBSCAN0: p.t = 0; p.pl = reinterpret_cast<uint8_t *>(&p.t); break;
        case RSPIKE0: p.pw = reinterpret_cast<uint8_t *>(&rspike); break;
        case ISQRT1: setw(p.r1, isqrt32(p.r1)); break;
        case ISQRT2: setw(p.r2, isqrt32(p.r2)); break;

        case ADDW12: setw(p.r1, p.r1 + p.r2); break;
        case ADDL12: p.r1 += p.r2; break;
        case SUBW12: setw(p.r1, p.r1 - p.r2); break;
        case SUBL12: p.r1 -= p.r2; break;
        // The low 16 bits of a product are the same for signed and unsigned factors, so the
        // unsigned form serves both.
        case MULW12: setw(p.r1, uint32_t(uint16_t(p.r1)) * uint16_t(p.r2)); break;
        case MULL12: p.r1 *= p.r2; break;
        case DIVW12:
            // A zero divisor leaves r1 as it is and raises no fault.
            if (int16_t(p.r2) != 0)
                setw(p.r1, uint32_t(int32_t(int16_t(p.r1)) / int32_t(int16_t(p.r2))));
            break;
        case DIVL12:
            if (p.r2 != 0)
                p.r1 = uint32_t(div32(int32_t(p.r1), int32_t(p.r2)));
            break;
        // The word is widened with its sign first, so counts from 16 to 31 already give 0 or -1,
        // as asr32 does beyond that. The logical word shifts below need their own test at 16.
        case ASRW12: setw(p.r1, uint32_t(asr32(int16_t(p.r1), uint16_t(p.r2)))); break;
        case ASRL12: p.r1 = uint32_t(asr32(int32_t(p.r1), p.r2)); break;
        case ASLW12: setw(p.r1, uint16_t(p.r2) >= 16 ? 0 : uint32_t(uint16_t(p.r1)) << uint16_t(p.r2)); break;
        case ASLL12: p.r1 = shl32(p.r1, p.r2); break;
        case LSRW12: setw(p.r1, uint16_t(p.r2) >= 16 ? 0 : uint32_t(uint16_t(p.r1)) >> uint16_t(p.r2)); break;
        case LSRL12: p.r1 = lsr32(p.r1, p.r2); break;
        case ORW12: setw(p.r1, p.r1 | p.r2); break;
        case ORL12: p.r1 |= p.r2; break;
        case ANDW12: setw(p.r1, p.r1 & p.r2); break;
        case ANDL12: p.r1 &= p.r2; break;
        case EORW12: setw(p.r1, p.r1 ^ p.r2); break;
        case EORL12: p.r1 ^= p.r2; break;

        case ADDWP:
        case SUBWP:
        case MULWP:
        case DIVWP: {
            if (!p.pw) {
                p.fault = true;
                break;
            }
            const uint16_t v = load16(p.pw);
            const uint16_t x = uint16_t(p.r1);
            if (code == ADDWP)
                store16(p.pw, uint16_t(v + x));
            else if (code == SUBWP)
                store16(p.pw, uint16_t(v - x));
            else if (code == MULWP)
                store16(p.pw, uint16_t(uint32_t(v) * x));
            else if (x != 0)
                store16(p.pw, uint16_t(int32_t(int16_t(v)) / int32_t(int16_t(x))));
            break;
        }
        case ADDLP:
        case SUBLP:
        case MULLP:
        case DIVLP: {
            if (!p.pl) {
                p.fault = true;
                break;
            }
            const uint32_t v = load32(p.pl);
            if (code == ADDLP)
                store32(p.pl, v + p.r1);
            else if (code == SUBLP)
                store32(p.pl, v - p.r1);
            else if (code == MULLP)
                store32(p.pl, v * p.r1);
            else if (p.r1 != 0)
                store32(p.pl, uint32_t(div32(int32_t(v), int32_t(p.r1))));
            break;
        }
        case CMPWR1: {
            if (!p.pw) {
                p.fault = true;
                break;
            }
            const uint32_t a = uint16_t(p.r1);
            const uint32_t v = load16(p.pw);
            // Words are compared as unsigned, so 0xFFFF is greater than 1. Register 3 against
            // memory 5 sets 0xA0, both the 0x80 and the 0x20 flag.
            p.f = a == v ? 0x40 : a < v ? 0xA0 : 0;
            break;
        }
        case CMPLR1: {
            if (!p.pl) {
                p.fault = true;
                break;
            }
            const uint32_t v = load32(p.pl);
            if (p.r1 == v)
                p.f = 0x40;
            else
                p.f = uint8_t((int32_t(p.r1 - v) < 0 ? 0x80 : 0) | (p.r1 < v ? 0x20 : 0));
            break;
        }
        // When the condition holds, these branches skip exactly one code byte. What follows must
        // therefore be a one-byte operation such as SCPF or CCPF; of a longer one, the operands
        // would run as codes.
        case BRLT: if ((p.f & 0x90) == 0x80) p.b(); break;
        case BRGT: if ((p.f & 0xD0) == 0) p.b(); break;
        case BREQ: if (p.f & 0x40) p.b(); break;
        case BRNE: if (!(p.f & 0x40)) p.b(); break;
        case BRLE: if ((p.f & 0x40) || (p.f & 0x90) == 0x80) p.b(); break;
        case BRGE: if ((p.f & 0x90) == 0) p.b(); break;
        case CCPF: p.c = false; break;
        case SCPF: p.c = true; break;
        case TBEQ:
        case TBNE:
        case JMP: {
            // Offsets count from the offset byte itself: for a jump code at 100 the offset lies at
            // 101, and an offset of 5 leads to 106. An offset of 1 equals no jump. A target past
            // the end faults at the next read. TBEQ jumps when c is clear, TBNE when it is set.
            const int from = p.pc;
            const uint8_t o = p.b();
            const bool jump = code == JMP || (code == TBEQ ? !p.c : p.c);
            if (jump)
                p.pc = from + o;
            break;
        }
        case LTBEQ:
        case LTBNE:
        case LJMP: {
            // Same rule with a two-byte offset, so here 2 is the value that equals no jump.
            const int from = p.pc;
            const uint16_t o = p.w();
            const bool jump = code == LJMP || (code == LTBEQ ? !p.c : p.c);
            if (jump)
                p.pc = from + o;
            break;
        }
        case TBEQj:
        case DIVWRE:
        case DIVLRE:
        case RTPROG:
            break;
        case ABUFFPS: {
            const uint32_t a = p.w();
            const uint8_t len = p.b();
            const uint8_t mode = p.b();
            if (p.fault)
                break;
            // len counts words. Mode 0 fills the array from the words that follow in the code, 2
            // reads the element chosen by r2 into r1, 3 makes that element the store destination,
            // and the rest shift the array.
            if (mode == 0) {
                for (uint32_t i = 0; i < len && !p.fault; ++i)
                    p.wr16(a + 2 * i, p.w());
            } else if (mode == 2 || mode == 3) {
                if (len == 0) {
                    p.fault = true;
                    break;
                }
                // Indexes beyond the array use the last element: length 4 and r2 = 9 give 3. r2 is
                // unsigned, so a negative index ends there too. A length of 0 has no last element
                // and was refused above.
                const uint32_t i = p.r2 > uint32_t(len - 1) ? uint32_t(len - 1) : p.r2;
                if (mode == 2)
                    setw(p.r1, p.rd16(a + 2 * i));
                else
                    p.pw = p.at(a + 2 * i, 2);
            } else {
                // The shift register: every element one place toward the start, the store fills the
                // last. An array of length 0 or 1 has nothing to move: the store goes to its first word.
                if (len >= 2) {
                    uint8_t *arr = p.at(a, 2u * len);
                    if (!arr)
                        break;
                    std::memmove(arr, arr + 2, size_t(2 * (len - 1)));
                    p.pw = arr + 2 * (len - 1);
                } else {
                    p.pw = p.at(a, 2);
                }
            }
            break;
        }
        case CLRABF: {
            const uint32_t a = p.w();
            const uint8_t len = p.b();
            if (uint8_t *q = p.at(a, 2u * len))
                std::memset(q, 0, size_t(2 * len));
            break;
        }
        // Nothing happens on the host for this group and the next two; the operand bytes are read
        // so that pc reaches the next code.
        case CLRSCR:
        case SNDPWR:
        case LCDPWR:
        case SETDITEM:
            p.b();
            break;
        case BEEP:
        case SOUND:
        case RTS_FUNC31:
        case RTS_FUNC32:
            p.l();
            if (code == RTS_FUNC31)
                p.r1 = 0;
            else if (code == RTS_FUNC32)
                p.r2 = 0;
            break;
        case MRKOUT:
        case MRKOUTR:
        case EBEEP:
            p.w();
            break;
        case SUSPEND: specials[SP_STOFLG] = 0; break;
        case xRESUME: specials[SP_STOFLG] = 1; break;
        case RTS_FUNC21:
        case RTS_FUNC22: {
            const uint8_t cx = p.b(), cy = p.b(), cz = p.b();
            const uint32_t a = p.w();
            if (p.fault)
                break;
            const int32_t v = activity(p, cx, cy, cz, a);
            (code == RTS_FUNC21 ? p.r1 : p.r2) = uint32_t(v);
            break;
        }
        // A weighted sum over the last n samples. The block at a holds a count word of n + 1, n
        // coefficients, the ring index and n samples, together 4 + 4 * n bytes. The high four bits
        // of sel must be 8 or 9, else nothing happens; the low four are the final shift.
        case RTS_FUNC41:
        case RTS_FUNC42: {
            const uint32_t a = p.w();
            const uint8_t in = p.b();
            const uint8_t sel = p.b();
            const int16_t x = int16_t(p.rd16(in));
            if (p.fault || (sel >> 4) < 8 || (sel >> 4) > 9)
                break;
            // The subtraction wraps in 16 bits, so a count word of 0 becomes 65535 and is refused
            // by the upper limit, while 1 gives 0 and is refused as empty.
            const uint32_t n = uint32_t(uint16_t(p.rd16(a) - 1));
            if (p.fault || n == 0 || n > 2048) {
                p.fault = true;
                break;
            }
            uint8_t *blk = p.at(a, 4 + 4 * n);
            if (!blk)
                break;
            const uint8_t *coef = blk + 2;
            uint8_t *idxp = blk + 2 + 2 * n;
            uint8_t *ring = idxp + 2;
            uint32_t idx = load16(idxp);
            if (idx >= n)
                idx = 0;
            store16(ring + 2 * idx, uint16_t(x));
            // Once advanced, idx names the oldest sample, so coefficient 0 meets the oldest and
            // the last coefficient the newest. With n = 4 and index 3 the sample goes to place 3
            // and the sum starts at place 0.
            idx = (idx + 1) % n;
            store16(idxp, uint16_t(idx));
            // Up to 2048 products of two words do not fit 32 bits; the sum is shifted first and
            // cut to 32 bits afterwards.
            int64_t sum = 0;
            for (uint32_t j = 0; j < n; ++j)
                sum += int64_t(int16_t(load16(coef + 2 * j))) * int16_t(load16(ring + 2 * ((idx + j) % n)));
            (code == RTS_FUNC41 ? p.r1 : p.r2) = uint32_t(int32_t(sum >> (sel & 15)));
            break;
        }
        case SPZVARW1: setw(p.r1, special(p.cp, p.b())); break;
        case SPZVARW2: setw(p.r2, special(p.cp, p.b())); break;
        case SPZVARWP: {
            const uint8_t i = p.b();
            // Index 21 leaves the byte destination as it was; for the others a single byte may be
            // written.
            if (i != 21) {
                p.pb = special_byte(i);
                p.pbEnd = p.pb + 1;
            }
            break;
        }
        default:
            break; // codes above the table are skipped
        }
    }
    return -1;
}

// Runs one sample through a slot's real-time part. The sample is placed in the first memory word,
// where the program expects it, and the sample count goes up before the pass, so the CURSMP codes
// already include this sample. The store is called when the pass reached RTS_END, set a result,
// and the slot is not the one named by spezspil.
void handler(int slot, uint16_t v, CHANPAR &cp)
{
    const SlotEntry &s = slotTable[slot];
    if (s.entry < 0 || !cp.CHN_BUFF)
        return;
    if (s.need >= 2)
        std::memcpy(cp.CHN_BUFF, &v, 2);
    cp.CHN_SMPCNT = uint8_t(cp.CHN_SMPCNT + 1);
    const int r = us_vm(s.entry, cp, slot);
    if (r >= 0 && result && spezspil != slot + 1 && store)
        store(cp);
}

} // namespace

// A null store is allowed: passes then run without their results being handed on.
void set_sample_store(SampleStore s)
{
    store = s;
}

// Speaks of the latest pass of any slot, the start pass in ini_urts included.
bool pass_result()
{
    return result;
}

int us_vm(int pc, CHANPAR &cp, int slot)
{
    // Cleared before the checks, so a refused call does not leave the previous pass's result
    // standing.
    result = false;
    if (slot < 0 || slot >= NUM_SLOTS || pc < slotTable[slot].codeStart || pc >= slotTable[slot].codeEnd)
        return -1;
    const SlotEntry &s = slotTable[slot];
    Pass p{reinterpret_cast<uint8_t *>(cp.CHN_BUFF), s.need, s.codeEnd, cp, pc};
    const int r = run(p);
    // A fault withdraws the result, but what the pass wrote to memory, channels and specials
    // before it stays.
    if (p.fault)
        result = false;
    return p.fault ? -1 : r;
}

// Prepares a slot after spilbuff has been loaded and returns the bytes of channel memory the
// program takes, or 0 when there is no handler. A program that needs no memory also returns 0
// although its handler is set.
int ini_urts(int poolSize, CHANPAR &cp, int channel, int slot)
{
    // A slot outside 0..3 is taken as slot 3, not refused.
    if (slot > 3 || slot < 0)
        slot = 3;
    SlotEntry &s = slotTable[slot];
    // Emptied first, so that each early return below leaves the slot without a handler rather than
    // with the one from before.
    s = SlotEntry{};
    int offset = 0;
    int length = 0;
    // No "US" mark, lengths past the image, or no program head: the slot gets no handler.
    if (!container_slot(spilbuff, slot, offset, length) || length < 4)
        return 0;
    const int need = (spilbuff[offset] << 8) | spilbuff[offset + 1];
    if (need > poolSize || !cp.CHN_BUFF)
        return 0;
    const int nrtOff = (spilbuff[offset + 2] << 8) | spilbuff[offset + 3];
    // The code range must be set before us_vm, which checks the start position against it. A
    // program at offset 10 with length 100 has its code at 14 to 109 and codeEnd 110.
    s.codeStart = offset + 4;
    s.codeEnd = offset + length;
    s.need = need;
    s.channel = channel;
    // The stored offset counts from the head word that holds it: program offset 10 and a value of
    // 20 give 32. 0 means there is no such part.
    s.nrt = nrtOff ? offset + 2 + nrtOff : -1;
    urts_init = 1;
    // If the start part's RTS_END lies at 40, the pass returns 41 and the real-time part begins
    // there. A fault or an early stop gives -1, which leaves the slot without a handler.
    const int entry = us_vm(s.codeStart, cp, slot);
    urts_init = 0;
    s.entry = entry;
    if (entry < 0)
        return 0;
    return need;
}

void ini_urts_glob()
{
    // The print queues and the radio link live in the recorder; the host keeps nothing of them.
}

// These four bind a slot number to a function that takes a value and a channel; smp_uspil1 serves
// slot 0.
void smp_uspil1(uint16_t v, CHANPAR &cp)
{
    handler(0, v, cp);
}
void smp_uspil2(uint16_t v, CHANPAR &cp)
{
    handler(1, v, cp);
}
void smp_uspil3(uint16_t v, CHANPAR &cp)
{
    handler(2, v, cp);
}
void smp_uspil4(uint16_t v, CHANPAR &cp)
{
    handler(3, v, cp);
}

// Forgets slots, flags and specials, so ini_urts has to run again before samples have an effect.
// The sample store and the image in spilbuff are kept.
void reset_machine()
{
    for (SlotEntry &s : slotTable)
        s = SlotEntry{};
    rnd = 0;
    result = false;
    std::memset(specials, 0, sizeof specials);
    rspike = 0;
    spezspil = 0;
    spil_sio = 0;
}

} // namespace spil
