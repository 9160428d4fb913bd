// The online engine: the start (channel mapping, handler installation, start commands), the frame loop
// of every background pass and the stop.
#include "recorder/online/online_engine.h"

#include "engine/TCL_EXECUTE.h"

#include "engine/timebase.h"
#include "recorder/online/boxes.h"
#include "recorder/online/cascade.h"
#include "recorder/online/lsl_link.h"
#include "recorder/online/preprocessors.h"
#include "recorder/online/sample_store.h"
#include "recorder/online/serial_input.h"
#include "recorder/files/online_raw_file.h"
#include "platform/ports/ports.h"
#include "recorder/link/protocol.h"
#include "recorder/link/utils.h"
#include "recorder/rates.h"
#include "recorder/spil/spil_machine.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

CHN_STATS chandata;
bool online_arrays_bound = false;
CHN_STATS chandata2;
uint8_t onl_reorder = 0;
uint16_t reonum[MAX_START_CHANNELS];
int64_t onlsecs1 = 0;
int16_t stvalue = 0;
double pulseamplitude = 0;
uint8_t ecgbeep = 0;
double timer1 = 0;
uint16_t si_pos = 0, si_len = 0, si_wval = 0;
uint16_t lsl = 0;
uint32_t online_setup_generation = 0;

namespace {

constexpr int64_t KEEP_ALIVE_US = 5000000;
constexpr uint8_t KEEP_ALIVE = 0x11;
constexpr int BUFF800 = 799;
constexpr int FRAME_BYTES_MAX = 2 * NUM_CHANNELS + 1;
// Bytes taken from port 1 in one pass at most: a pass never stays long in the frame loop, and whatever
// is left is taken by the next pass.
constexpr int READ_PIECE = 16384;

alignas(16) uint8_t online_mem[ONLINE_POOL_BYTES];

// The frame has no framing but its carriage return, and a data byte may be 0x0D too (for a stretch of
// frames when a channel's word holds one). After a break in the framing, a carriage return is taken as a
// frame end only when the next CONFIRM_FRAMES frame ends lie where the frame spacing puts them, and no
// other place within a frame of it shows that spacing too (a column of data bytes 0x0D would keep the
// stream shifted).
constexpr int CONFIRM_FRAMES = 2;
// Bytes kept between passes at most: a frame and the next frame's end (a frame waits for the end that
// confirms it), or a resynchronisation's candidate with the frame ends that confirm it and its rivals.
constexpr int HELD_BYTES_MAX = (CONFIRM_FRAMES + 2) * FRAME_BYTES_MAX;

// Port 1's bytes not yet handled: the beginning of a frame that is still arriving, or one that waits for
// the next frame's end.
uint8_t pending[READ_PIECE + HELD_BYTES_MAX];
int pending_len = 0;
bool resyncing = false; // the framing broke: frame ends are searched for until the spacing is confirmed
uint16_t frame_words[NUM_CHANNELS];
// The opening of port 1 that carries the stream (port1_opening), and whether a write to it failed during
// acquisition.
uint32_t stream_link = 0;
bool stream_write_failed = false;
// How often the frame loops ask the recorders' ports for waiting bytes, and when they last did.
constexpr int64_t PORT_LOOK_NS = 100000;
int64_t last_port_look_ns = 0;
// A stream that sent nothing for SILENCE_MIN_NS and for SILENCE_FRAMES frame periods before the stop
// ended before it (a recorder frozen or unplugged behind a bridge whose link stays up). A healthy stream
// sends a frame every period; a bridge holds a piece for a fraction of a second.
constexpr int64_t SILENCE_MIN_NS = 2000000000;
constexpr int64_t SILENCE_FRAMES = 20;
// A frame waits for the next frame's end that confirms it at most this long, and this many frame periods,
// after the last bytes came.
constexpr int64_t LAST_FRAME_PAUSE_NS = 200000000;
constexpr int64_t LAST_FRAME_PAUSE_FRAMES = 5;
// When the frame loop last found bytes of the stream waiting (from the start on).
int64_t stream_bytes_ns = 0;

// The steady clock in ns. The program's own clock is not used for the port looks and the stream's
// silence: a script's clock may stand still in tests.
int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether the frame loop looks at the ports in this pass. The waits run a pass every microsecond or so
// while frames come a few thousand times a second at most, and every look is a system call per port:
// made in every pass, it took most of each round of a wait (and lengthened the waits' overshoot) for
// nothing. What comes meanwhile waits in the port's buffer and is taken whole at the next look.
bool port_look_due()
{
    const int64_t now = steady_ns();
    if (now - last_port_look_ns < PORT_LOOK_NS)
        return false;
    last_port_look_ns = now;
    return true;
}

ABUFF *bound_array(int c, uint16_t flag)
{
    for (ABUFF &a : abuffers)
        if ((a.FLAGS & flag) && a.CHANNEL == c + 1)
            return &a;
    return nullptr;
}

void print_line(const QString &text)
{
    if (tcle)
        tcle->Print(text + QLatin1Char('\n'));
}

// The scan period of the coming start, so that the detectors' initialisers see the right rate.
void set_scan_period()
{
    if (onl_smpfreq >= 1) {
        const int32_t f = int32_t(onl_smpfreq);
        scanns = f > 0 ? int64_t(10000 / f) * 100000 : 0;
        return;
    }
    if (!dfile)
        return;
    const double p = gmsmp(tadds.GSCAN, tadds.SYSF1);
    if (p > 0)
        scanns = int64_t(1e9 / (1000.0 / p));
}

// One channel set's handlers. pos is the pool position; false when a channel's state does not fit or
// its parameters give no working handler (nothing of that channel is set up then).
bool install_set(CHN_STATS &d, CHANPAR *table, int tableSize, int n, bool secondSet, int &pos)
{
    for (int i = 0; i < n; ++i) {
        const int phys = d.PHYSNUM[i];
        if (phys < 0 || phys >= tableSize)
            continue;
        CHANPAR &cp = table[phys];
        cp.CURR_NUM = int16_t(i);
        d.ECHAN[i] = 0;
        d.OFFSET[i] = int16_t(cp.CHN_OFFSET);
        // A division factor of 0 scales by 1: the factor of a channel without a divider.
        cp.SCALE = cp.CHN_DIVF ? double(cp.CHN_MULF) / cp.CHN_DIVF : 1.0;
        d.SCLFAC[i] = cp.SCALE;
        d.CHN_PAR[i] = &cp;
        if (!secondSet && i < NUM_ONLINE_CHANNELS)
            ::CHN_PAR[i] = &cp;
        cp.CHN_BUFF = reinterpret_cast<int16_t *>(online_mem + pos);
        cp.CHN_LACCU1 = cp.CHN_LACCU2 = 0;
        const HandlerKind &k = handler_kind(cp.CHN_TYPE, secondSet);
        d.CHN_JMP[i] = k.handler;
        const bool spil = !secondSet && cp.CHN_TYPE >= 149 && cp.CHN_TYPE <= 152;
        int used = 0;
        if (spil) {
            if (i == n - 1 && std::strncmp(cp.CHN_NAME, "nosto", 5) == 0)
                spil::spezspil = int16_t(n + 1);
            used = spil::ini_urts(ONLINE_POOL_BYTES - pos, cp, i, cp.CHN_TYPE - 149);
            if (used == 0)
                d.CHN_JMP[i] = nullptr;
        } else {
            QString why;
            used = k.stateBytes(cp, why);
            if (used < 0 || pos + used > ONLINE_POOL_BYTES) {
                if (used >= 0)
                    why = QStringLiteral("its handler needs %1 bytes of state and %2 of %3 are left")
                              .arg(used)
                              .arg(ONLINE_POOL_BYTES - pos)
                              .arg(ONLINE_POOL_BYTES);
                print_line(QStringLiteral("online channel %1 (%2) not started: %3")
                               .arg(i + 1)
                               .arg(QString::fromLatin1(cp.CHN_NAME, int(strnlen(cp.CHN_NAME, sizeof cp.CHN_NAME))), why));
                d.CHN_JMP[i] = nullptr;
                return false;
            }
            std::memset(online_mem + pos, 0, size_t(used));
            k.init(cp);
        }
        // Keep every channel's state on an 8-byte boundary.
        pos += (used + 7) & ~7;
        if (pos > ONLINE_POOL_BYTES)
            pos = ONLINE_POOL_BYTES;
        cp.CHN_STOCNT = 1;
        cp.CHN_SCNCNT = 1;
        cp.CHN_SMPCNT = 0;
        cp.CHN_RESULT = 0;
        cp.FIRFLG = 0;
        cp.MONFLG = 0;
        d.EXTVAL[i] = 0;
        d.NEWVAL[i] = 0;
    }
    return true;
}

inline void count_bad_byte()
{
    buffers[BUFF800] += 1.0;
}

// Counts the bytes of pending[from, to) that are not carriage returns.
void count_dropped(int from, int to)
{
    for (int i = from; i < to; ++i)
        if (pending[i] != '\r')
            count_bad_byte();
}

// Whether the frame spacing starts at pending[p]: a carriage return there and at each of the next
// CONFIRM_FRAMES frame ends (the caller has made sure those bytes are there).
bool spacing_at(int p, int need)
{
    for (int j = 0; j <= CONFIRM_FRAMES; ++j)
        if (pending[p + j * need] != '\r')
            return false;
    return true;
}

// The resynchronisation from pending[at] on: carriage returns are looked at in turn, and the first whose
// spacing holds with no rival within a frame after it ends the search (frames start behind it). Every
// byte passed counts, but for the carriage returns. Returns where the search stands: behind the frame end
// found (resyncing cleared), or where it waits for more bytes.
int resynchronise(int at, int need)
{
    for (;;) {
        int p = at;
        while (p < pending_len && pending[p] != '\r')
            ++p;
        count_dropped(at, p);
        at = p;
        // The candidate and its rivals need their confirming frame ends.
        if (p + (CONFIRM_FRAMES + 1) * need - 1 >= pending_len)
            return at;
        bool found = spacing_at(p, need);
        for (int o = 1; found && o < need; ++o)
            found = !spacing_at(p + o, need);
        at = p + 1;
        if (found) {
            resyncing = false;
            return at;
        }
    }
}

// One frame's words (big-endian in the frame) into channel order and through the channels.
void process_frame(const uint8_t *frame)
{
    const int words = onlchans;
    if (onl_reorder) {
        for (int k = 0; k < words && k < MAX_START_CHANNELS; ++k) {
            const int at = std::min<int>(reonum[k], words - 1);
            frame_words[k] = uint16_t((frame[2 * at] << 8) | frame[2 * at + 1]);
        }
    } else {
        for (int k = 0; k < words; ++k)
            frame_words[k] = uint16_t((frame[2 * k] << 8) | frame[2 * k + 1]);
    }
    if (lsl & 1)
        lsl_push_frame(frame_words, numchans);
    const int n = std::min<int>(numchans, NUM_STAT_ENTRIES);
    CHN_STATS &d = chandata;
    for (int i = 0; i < n; ++i) {
        if (onl_smpfreq > 0) {
            if (i >= words)
                continue;
            const uint32_t s = count_sample(d, i);
            const int16_t v = int16_t(uint16_t(frame_words[i] - uint16_t(d.OFFSET[i])));
            store_current_value(d, i, v);
            if (v > d.MAX[i])
                d.MAX[i] = v;
            if (v < d.MIN[i])
                d.MIN[i] = v;
            const double x = v * d.SCLFAC[i];
            add_to_sums(d, i, v, s, x);
            Store2Array(x, i);
            if (orfp)
                raw_append(frame_words[i]);
            continue;
        }
        CHANPAR *cp = d.CHN_PAR[i];
        if (!cp)
            continue;
        if (--cp->CHN_SCNCNT != 0)
            continue;
        cp->CHN_SCNCNT = cp->CHN_SCNVAL ? cp->CHN_SCNVAL : 1;
        const ChannelHandler h = d.CHN_JMP[i];
        if (!h)
            continue;
        int32_t input;
        if (cp->CHN_ALIAS == 0) {
            const int at = d.RELNUM[i];
            if (at < 0 || at >= words)
                continue;
            input = frame_words[at];
        } else {
            input = alias_input(*cp, 0);
            if (input < 0)
                continue;
        }
        cp->CHN_RAWIN = int16_t(uint16_t(input));
        h(uint16_t(input), *cp);
    }
    // The correction step: the current value alone.
    for (int i = 0; i < n; ++i) {
        const uint16_t e = d.ECHAN[i];
        if (e == 0 || e > NUM_STAT_ENTRIES)
            continue;
        const double corrected = std::trunc(d.CVAL[e - 1] * d.ESCALE[i] + d.CVAL[i]);
        d.CVAL[i] = int16_t(uint16_t(uint32_t(int64_t(std::isfinite(corrected) ? std::clamp(corrected, -2147483648.0, 2147483647.0) : 0))));
    }
}

} // namespace

void clear_channel_stats(CHN_STATS &d, int i, bool doubles)
{
    d.CVALBC[i] = d.CVALBI[i] = d.CVALBO[i] = 0;
    d.MAX[i] = -1;
    d.MIN[i] = 0x7FFF;
    d.SUMX[i] = 0;
    d.uSUMX[i] = 0;
    d.SUMX2[i] = d.SUMXY[i] = 0;
    d.NUM[i] = 0;
    d.SUMY[i] = 0;
    d.SUMY2[i] = 0;
    d.MAXCMPCNT[i] = d.MINCMPCNT[i] = 0;
    d.FLAGS[i] = 0;
    if (!doubles)
        return;
    d.DNUM[i] = 0;
    d.DMAX[i] = -999999;
    d.DMIN[i] = 999999;
    d.PDMAX[i] = d.PDMIN[i] = 0;
    d.DSUMX[i] = d.uDSUMX[i] = d.DSUMX2[i] = d.DSUMXY[i] = d.DSUMY[i] = d.DSUMY2[i] = 0;
}

int32_t alias_input(const CHANPAR &cp, uint16_t ownWord)
{
    const uint8_t a = cp.CHN_ALIAS;
    if (a == 0)
        return ownWord;
    if (a >= 1 && a <= NUM_CHANNELS) {
        const CHANPAR &src = olpars[a - 1];
        return (cp.CP_CHFLAG & 0x80) ? src.CHN_RESULT : uint16_t(src.CHN_RAWIN);
    }
    switch (a) {
    case 'Q': return uint16_t(stvalue);
    case 'R': return 0xAA55;
    case 'S': return uint16_t(spil::rspike);
    case 'T': return uint16_t(uint32_t(olpars[0].CHN_LACCU1) & 0xFFFF);
    case 'U': return uint16_t(uint32_t(olpars[0].CHN_LACCU1) >> 16);
    case 'V': return uint16_t(uint32_t(olpars[0].CHN_LACCU2) & 0xFFFF);
    case 'W': return uint16_t(uint32_t(olpars[0].CHN_LACCU2) >> 16);
    default: return -1; // no input defined: the channel is skipped
    }
}

bool ResetStats(int n, int mode)
{
    n = std::clamp(n, 0, NUM_STAT_ENTRIES);
    spil::spezspil = 0;
    spil::set_sample_store(stobuff);
    static int pool_pos = 0;
    if (mode != 2) {
        std::memset(online_mem, 0, sizeof online_mem);
        pool_pos = 0;
    }
    bool fits = true;
    // The first set.
    if (mode == 1 && dfile) {
        fits = install_set(chandata, olpars, NUM_CHANNELS, n, false, pool_pos);
    } else if (mode != 2) {
        for (int i = 0; i < n; ++i) {
            chandata.OFFSET[i] = 0x7FFF;
            chandata.SCLFAC[i] = 1.0;
            chandata.CHN_JMP[i] = nullptr;
            chandata.CHN_PAR[i] = nullptr;
            if (i < NUM_ONLINE_CHANNELS)
                ::CHN_PAR[i] = nullptr;
        }
    }
    for (int i = 0; i < n; ++i)
        clear_channel_stats(chandata, i, true);
    chandata.MAXNUM = 0;
    // The second set.
    if (fits && mode == 1 && dfile) {
        for (int i = 0; i < n; ++i)
            chandata2.PHYSNUM[i] = chandata.PHYSNUM[i];
        fits = install_set(chandata2, olpars2, NUM_CASCADE_CHANNELS, n, true, pool_pos);
    } else if (mode != 2) {
        for (int i = 0; i < n; ++i) {
            chandata2.OFFSET[i] = 0x7FFF;
            chandata2.SCLFAC[i] = 1.0;
            chandata2.CHN_JMP[i] = nullptr;
        }
    }
    for (int i = 0; i < n; ++i)
        clear_channel_stats(chandata2, i, false);
    chandata2.MAXNUM = 0;
    if (mode != 2)
        ++online_setup_generation;
    if (!fits) {
        // A start that cannot set up every channel sets up none.
        for (int i = 0; i < n; ++i) {
            chandata.CHN_JMP[i] = chandata2.CHN_JMP[i] = nullptr;
        }
    }
    return fits;
}

int32_t StartOnline(double rate, int n, const double *chans)
{
    const bool prepareOnly = n < 0;
    n = std::abs(n);
    onl_smpfreq = rate;
    if (n < 1 || n > MAX_START_CHANNELS)
        return -1;
    uint8_t list[MAX_START_CHANNELS];
    for (int i = 0; i < n; ++i) {
        const double c = std::trunc(chans[i]) - 1;
        if (!(c >= 0 && c < NUM_CHANNELS))
            return -1;
        list[i] = uint8_t(c);
        for (int j = 0; j < i; ++j)
            if (list[j] == list[i])
                return -1; // a channel listed twice would misframe every frame
    }
    onl_reorder = 0;
    const bool raw = rate > 0;
    int frameChannels = 0;
    for (int i = 0; i < n; ++i) {
        const int c = list[i];
        chnum[i] = uint8_t(c);
        if (c < (i ? list[i - 1] : 0))
            onl_reorder = 1;
        const int16_t rel = int16_t(frameChannels);
        if (raw || olpars[c].CHN_ALIAS == 0)
            ++frameChannels;
        for (CHN_STATS *d : {&chandata, &chandata2}) {
            d->PHYSNUM[i] = int16_t(c);
            d->RELNUM[i] = rel;
        }
        online_arrays_bound = true;
        chandata.ABF[i] = bound_array(c, 0x01);
        chandata.RABF[i] = bound_array(c, 0x04);
        chandata.TR_ABN[i] = bound_array(c, 0x08);
    }
    if (onl_reorder) {
        // The frame carries its channels in ascending order: reonum[k] is where the k-th frame channel
        // of the list lies in the frame.
        uint8_t inFrame[MAX_START_CHANNELS];
        int m = 0;
        for (int i = 0; i < std::min<int>(n, numchans ? numchans : n); ++i)
            if (raw || olpars[list[i]].CHN_ALIAS == 0)
                inFrame[m++] = list[i];
        for (int k = 0; k < m; ++k) {
            int pos = 0;
            for (int j = 0; j < m; ++j)
                if (inFrame[j] < inFrame[k])
                    ++pos;
            reonum[k] = uint16_t(pos);
        }
    }
    cascade.USE = 0;
    set_scan_period();
    if (!ResetStats(n, 1))
        return -1;
    if (prepareOnly)
        return 0;
    pending_len = 0;
    resyncing = false;
    onlsecs1 = int64_t(GetUs());
    Start_Online();
    stream_bytes_ns = steady_ns();
    stream_link = Utils::port1_opening();
    stream_write_failed = false;
    online_interrupted = false;
    if (lsl & 1)
        lsl_create_outlet_for_online();
    return 0;
}

void online_frames()
{
    const int need = 2 * onlchans + 1;
    if (onlchans == 0 || !spath1)
        return;
    // The size query first, and a read only of what it reports: on a terminal device a read that finds
    // the line discipline empty waits for the kernel's buffer worker to push what is on its way, which
    // costs a pass far more than the query (a single read every pass made each frame several times
    // dearer over a pseudo-terminal).
    const int32_t avail = _gs_srdy1();
    if (avail > 0)
        stream_bytes_ns = steady_ns();
    if (avail <= 0 && pending_len < need)
        return;
    if (avail + pending_len < need && !resyncing)
        return;
    const int64_t now = int64_t(GetUs());
    if (now - onlsecs1 > KEEP_ALIVE_US) {
        onlsecs1 = now;
        const uint8_t b = KEEP_ALIVE;
        if (swrite1(&b, 1) != 1)
            stream_write_failed = true;
    }
    // Take what waits (at most one piece), and work through every complete frame in it.
    if (avail > 0) {
        const int32_t want = std::min<int32_t>(avail, READ_PIECE);
        const int32_t got = Serial_Read(spath1, pending + pending_len, want);
        if (got <= 0) {
            skipser1();
            pending_len = 0;
            return;
        }
        pending_len += got;
    }
    // A frame is stored once the next frame's end confirms it too: a frame whose own end holds a CR where
    // the next one breaks may be noise with a data byte 0x0D moved into its end's place. It is dropped
    // with the break and counted. One that nothing follows is the stream's last.
    int at = 0;
    for (;;) {
        if (resyncing) {
            at = resynchronise(at, need);
            if (resyncing)
                break;
            continue;
        }
        if (pending_len - at < need)
            break;
        const uint8_t *frame = pending + at;
        if (frame[need - 1] != '\r') {
            // The frame is dropped; its wrong last byte is not counted, the bytes after it are.
            at += need;
            resyncing = true;
            continue;
        }
        if (pending_len - at < 2 * need) {
            // Nothing after it for a while: the stream's last frame (its link went, or the recorder fell
            // silent) stands on its own CR.
            if (steady_ns() - stream_bytes_ns > std::max<int64_t>(LAST_FRAME_PAUSE_NS, LAST_FRAME_PAUSE_FRAMES * scanns)) {
                process_frame(frame);
                at += need;
            }
            break;
        }
        if (frame[2 * need - 1] != '\r') {
            count_dropped(at, at + need);
            at += need;
            continue;
        }
        process_frame(frame);
        at += need;
    }
    if (at > 0) {
        std::memmove(pending, pending + at, size_t(pending_len - at));
        pending_len -= at;
    }
}

void serial_input_task(ABUFF &target)
{
    uint8_t piece[64];
    for (int32_t w = _gs_srdy2(); w > 0; w = _gs_srdy2()) {
        const int32_t got = Serial_Read(spath2, piece, std::min<int32_t>(w, int32_t(sizeof piece)));
        if (got <= 0)
            return;
        for (int32_t k = 0; k < got; ++k) {
            const uint8_t b = piece[k];
            if (si_pos == 0) {
                if (b == 0xAB)
                    si_pos = 1;
            } else if (si_pos == 1) {
                if (b == 0xCD)
                    si_pos = 2;
            } else if (si_pos == 2) {
                si_len = b;
                si_pos = b > 10 ? 0 : 3;
            } else {
                if (si_pos & 1) {
                    si_wval = uint16_t(b << 8);
                } else {
                    si_wval = uint16_t(si_wval | b);
                    const uint32_t at = uint32_t(si_pos - 4) / 2;
                    if (target.ADRESS && at < target.SIZE)
                        target.ADRESS[at] = si_wval;
                }
                ++si_pos;
                if (si_pos - 2 > si_len)
                    si_pos = 0;
            }
        }
    }
}

void OnlineTask()
{
    if (sitask >= 1 && sitask <= NUM_ABUFFERS && spath2) {
        ABUFF &a = abuffers[sitask - 1];
        if (a.ADRESS && a.SIZE)
            serial_input_task(a);
    }
    if (cascade.USE) {
        if (port_look_due())
            OnlineCTask();
    } else if (online == 1 && port_look_due()) {
        online_frames();
    }
    if (tboxp)
        tboxhandler();
    if (pbproc)
        pbhandler();
}

bool StopOnline()
{
    if (cascade.USE) {
        stop_cascade();
        return false;
    }
    if (online != 1)
        return false;
    // The frame that came before the stop and waits for the next frame's end to confirm it is the
    // stream's last: its own end holds the CR, and nothing after it can break it any more.
    const int need = 2 * onlchans + 1;
    if (onlchans > 0 && !resyncing && pending_len >= need && pending[need - 1] == '\r')
        process_frame(pending);
    online = 0;
    // Whether the stream ran to this stop, decided as the stop goes out: it ended before it when port 1
    // was closed or opened anew since the start (by anything: an identification that failed closes it),
    // when a command went to the recorder meanwhile (the recorder ends its stream at the command), when a
    // write failed, when the far end had closed by now (what it sent before may still wait unread), or
    // when the recorder had sent nothing for a long while with nothing of it waiting unread (its link up,
    // the recorder behind it frozen or unplugged). The link is looked at here rather than in every pass:
    // each of these stays as it was until port 1 is closed. What happens to the link after the stop's CR
    // (during the drain) is no part of the stream.
    const int64_t silence = std::max<int64_t>(SILENCE_MIN_NS, SILENCE_FRAMES * scanns);
    const bool fellSilent = spath1 && _gs_srdy1() <= 0 && steady_ns() - stream_bytes_ns > silence;
    bool lost = stream_write_failed || online_interrupted || !spath1 || Utils::port1_opening() != stream_link ||
                Serial_HungUp(spath1) || fellSilent;
    const uint8_t cr = '\r';
    lost = (spath1 && swrite1(&cr, 1) != 1) || lost;
    // The recorder ends its stream within a second; what it sent meanwhile is dropped. The end was asked
    // for already, so a stop ends the drain where it is.
    const double until = GetUs() + 1e6;
    for (double left = until - GetUs(); left > 0; left = until - GetUs()) {
        skipser1_within(int(left / 1000) + 1, nullptr);
        if (recorder_wait_turn())
            break;
        tsleep(1);
    }
    skipser1();
    sclose1();
    pending_len = 0;
    resyncing = false;
    stream_write_failed = false;
    online_interrupted = false;
    if (lsl & 1)
        lsl_destroy_online_outlet();
    return lost;
}

void reset_online_engine()
{
    std::memset(&chandata, 0, sizeof chandata);
    std::memset(&chandata2, 0, sizeof chandata2);
    for (int i = 0; i < NUM_STAT_ENTRIES; ++i) {
        chandata.OFFSET[i] = chandata2.OFFSET[i] = 0x7FFF;
        chandata.SCLFAC[i] = chandata2.SCLFAC[i] = 1.0;
        clear_channel_stats(chandata, i, true);
        clear_channel_stats(chandata2, i, true);
    }
    onl_reorder = 0;
    std::memset(reonum, 0, sizeof reonum);
    onlsecs1 = 0;
    stvalue = 0;
    pulseamplitude = 0;
    si_pos = si_len = si_wval = 0;
    pending_len = 0;
    resyncing = false;
    std::memset(chmon, 0, sizeof chmon);
    std::memset(online_mem, 0, sizeof online_mem);
    reset_cascade();
    reset_boxes();
    reset_serial_input();
}

void online_run_end()
{
    // The arrays of the run are freed now: nothing may store into them any more.
    if (online_arrays_bound) {
        for (int i = 0; i < NUM_STAT_ENTRIES; ++i) {
            chandata.ABF[i] = chandata.RABF[i] = chandata.TR_ABN[i] = nullptr;
            chandata2.ABF[i] = chandata2.RABF[i] = chandata2.TR_ABN[i] = nullptr;
        }
        online_arrays_bound = false;
    }
    // What is at rest already is not written again: a run that never went online touches none of it.
    if (sitask)
        sitask = 0;
    end_boxes();
    if (cascade.USE) {
        ZDUtils::CloseCPorts();
        cascade.USE = 0;
    }
    if (online)
        online = 0;
    if (pending_len)
        pending_len = 0;
    if (resyncing)
        resyncing = false;
}
