// The cascade of recorders. Every read here takes only bytes already waiting, or waits a bounded time.
#include "recorder/online/cascade.h"

#include "engine/timebase.h"
#include "recorder/online/online_engine.h"
#include "recorder/online/sample_store.h"
#include "recorder/link/protocol.h"
#include "recorder/link/utils.h"
#include "recorder/rates.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs several recorders as one combined stream. PrepCOnline ties the channel list to the script
// arrays; StartCOnline opens and identifies the recorders and has Start_COnline start each one;
// OnlineCTask then reads their frames in step and passes each channel's word to its handler. The
// state shared by these steps is in cascade and chandata, where the channels of all recorders are
// numbered through in device order. stop_cascade ends the stream and closes the ports.
CASCADE cascade;

namespace {

constexpr int BUFF800 = 799;
constexpr int IDENT_POLLS = 30;
constexpr int64_t KEEP_ALIVE_US = 5000000;
constexpr double RESYNC_WAIT_US = 20000; // at most this long for the rest of a bad frame

void send(PortHandle h, const QByteArray &b)
{
    Serial_Write(h, reinterpret_cast<const uint8_t *>(b.constData()), int32_t(b.size()));
}

// What waits on a cascaded recorder's port, discarded within the identification's time (a line that
// never goes quiet is no recorder answering); true when the line was found quiet.
bool drain(PortHandle h)
{
    return skip_input(h, IDENT_POLLS * 100, recorder_wait_turn);
}

// A recorder wait (link/utils.h); true when the running script is stopping.
bool wait_ms(int ms)
{
    return recorder_wait_ms(ms);
}

// Bytes up to a carriage return, each waited for a bounded time; false when the line did not end.
bool skip_to_cr(PortHandle h)
{
    // One deadline covers the whole skip, not each byte, so a line that keeps sending without a
    // carriage return cannot hold the step longer than about 20 ms.
    const double until = GetUs() + RESYNC_WAIT_US;
    while (GetUs() < until) {
        if (Serial_GetSiz(h) <= 0) {
            tsleep(0);
            continue;
        }
        uint8_t b = 0;
        if (Serial_Read(h, &b, 1) != 1)
            return false;
        if (b == '\r')
            return true;
    }
    return false;
}

} // namespace

namespace ZDUtils {

void PrepCOnline(int n, const int16_t *list)
{
    n = std::clamp(n, 0, MAX_CASCADE_CHANNELS);
    for (int i = 0; i < n; ++i) {
        // The low byte of a list entry is the 1-based channel, so entry 5 becomes channel index 4.
        const int c = (list[i] & 0xFF) - 1;
        chnum[i] = uint8_t(c);
        // A channel below its predecessor marks the list as out of order: 3 followed by 1 sets the
        // flag, while 1 followed by 3 leaves it unchanged.
        if (c < (i ? (list[i - 1] & 0xFF) - 1 : 0))
            onl_reorder = 1;
        chandata.PHYSNUM[i] = int16_t(c);
        // Counts the earlier list entries that are no aliases. For the list 1, 2, 3 with channel 2
        // an alias, channel 3 gets 1.
        int16_t rel = 0;
        for (int j = 0; j < i; ++j) {
            const int cj = (list[j] & 0xFF) - 1;
            if (cj >= 0 && cj < NUM_CHANNELS && olpars[cj].CHN_ALIAS == 0)
                ++rel;
        }
        chandata.RELNUM[i] = rel;
        online_arrays_bound = true;
        // For each of the three roles the first array with the matching flag bit wins, and one
        // array may fill several roles. A role without an array stays null.
        chandata.ABF[i] = chandata.RABF[i] = chandata.TR_ABN[i] = nullptr;
        for (ABUFF &a : abuffers) {
            if (a.CHANNEL != c + 1)
                continue;
            if ((a.FLAGS & 0x01) && !chandata.ABF[i])
                chandata.ABF[i] = &a;
            if ((a.FLAGS & 0x04) && !chandata.RABF[i])
                chandata.RABF[i] = &a;
            if ((a.FLAGS & 0x08) && !chandata.TR_ABN[i])
                chandata.TR_ABN[i] = &a;
        }
    }
    ResetStats(cascade.TCHANS, 1);
}

void CloseCPorts()
{
    for (DEVICE &d : cascade.DEV) {
        if (d.DESC)
            Serial_Close(d.DESC);
        // The cleared handle keeps a second call from closing the port again and makes the next
        // start open it anew.
        d.DESC = nullptr;
    }
}

int32_t StartCOnline(int32_t)
{
    ResetStats(cascade.TCHANS, 1);
    const int count = std::clamp<int>(cascade.COUNT, 0, MAX_CASCADE_DEVICES);
    // All ports are opened first, then all recorders identified, and only then is any started, so
    // a failure on the way leaves none of them streaming.
    for (int k = 0; k < count; ++k) {
        DEVICE &d = cascade.DEV[k];
        if (!d.DESC) {
            QString name = d.PORT;
            // Removes the four-character Windows device prefix, so "\\.\COM3" is opened as "COM3".
            if (name.startsWith(QLatin1String("\\\\.\\")))
                name.remove(0, 4);
            d.DESC = Serial_Open(name.toUtf8());
        }
        if (d.DESC)
            Serial_SetBaud(d.DESC, zd2os9br(d.BAUDRATE));
    }
    for (int k = 0; k < count; ++k) {
        DEVICE &d = cascade.DEV[k];
        if (!d.DESC) {
            Utils::ZDError(-1);
            CloseCPorts();
            return -1;
        }
        if (!drain(d.DESC)) {
            Utils::ZDError(-2);
            CloseCPorts();
            return -1;
        }
        send(d.DESC, "\rVS\r");
        bool stopping = wait_ms(1000);
        // After the first second come up to 30 polls of 100 ms, so a silent recorder is given up
        // after about four seconds.
        int polls = 0;
        while (!stopping && Serial_GetSiz(d.DESC) <= 0 && polls < IDENT_POLLS) {
            stopping = wait_ms(100);
            ++polls;
        }
        // A stop during the identification starts none of the recorders.
        if (stopping) {
            CloseCPorts();
            return -1;
        }
        if (Serial_GetSiz(d.DESC) <= 0) {
            Utils::ZDError(-2);
            CloseCPorts();
            return -1;
        }
        // The first waiting byte shows only that the reply has begun; this pause lets the rest
        // arrive before the single read.
        if (wait_ms(100)) {
            CloseCPorts();
            return -1;
        }
        char reply[64] = {};
        // At most 63 bytes are read into the zeroed buffer, so the text stays terminated for the
        // scan and strlen below.
        const int32_t got = Serial_Read(d.DESC, reinterpret_cast<uint8_t *>(reply),
                                        std::min<int32_t>(Serial_GetSiz(d.DESC), int32_t(sizeof reply) - 1));
        // The reply's first character is the line end of the carriage return sent first (or nothing):
        // the version's four digits follow, a separator, and the family's two.
        const char *r = reply;
        while (got > 0 && *r && !(*r >= '0' && *r <= '9'))
            ++r;
        int ver = 0, fam = 0;
        if (std::strlen(r) >= 7) {
            ver = std::atoi(QByteArray(r, 4).constData());
            fam = std::atoi(QByteArray(r + 5, 2).constData());
        }
        if (fam != RECORDER_FAMILY) {
            CloseCPorts();
            return -1;
        }
        // The shared version and subvers end up with the last recorder's values, so the rate word
        // is chosen from the copy kept in each device.
        d.VERSION = int16_t(ver);
        version = int16_t(ver);
        subvers = uint16_t(fam);
        drain(d.DESC);
    }
    for (int k = 0; k < count; ++k)
        Start_COnline(k);
    onlsecs1 = int64_t(GetUs());
    cascade.USE = 1;
    return 0;
}

} // namespace ZDUtils

int32_t Start_COnline(int k)
{
    DEVICE &d = cascade.DEV[k];
    send(d.DESC, "%9220\r");
    send(d.DESC, "%9401\r");
    if (!dfile)
        return -1;
    // If gmsmp gives 2, x is 500 and scanns 2000000. The rate word is then 20 up to version 211;
    // above it, with either of the two low SYSF1 bits set, it is 153 with bit 15 added.
    const double x = 1000.0 / gmsmp(tadds.GSCAN, tadds.SYSF1);
    scanns = int64_t(1e9 / x);
    uint16_t rateWord;
    if (d.VERSION <= 211)
        rateWord = uint16_t(int32_t(10000 / x));
    else if (tadds.SYSF1 & 0x03)
        rateWord = uint16_t(int32_t(1000 / x / 0.0130208333) | 0x8000);
    else
        rateWord = uint16_t(tadds.GSCAN | 0x8000);
    ChannelMasks m;
    int listed = 0;
    for (int j = 0; j < d.CHANS && j < MAX_DEVICE_CHANNELS; ++j) {
        const int c = d.SRCCHANS[j] - 1;
        if (c < 0 || c >= NUM_CHANNELS || olpars[c].CHN_ALIAS != 0)
            continue;
        olchnum[listed++] = uint8_t(c);
        // Channels fill each mask word from its top bit down: index 0 is bit 15 of word 0, index
        // 17 is bit 14 of word 1.
        m.words[c / 16] |= uint16_t(1u << (15 - c % 16));
    }
    onlchans = uint8_t(listed);
    send(d.DESC, online_start_command(subtype > 6, m, rateWord));
    return 0;
}

void OnlineCTask()
{
    const int count = std::clamp<int>(cascade.COUNT, 0, MAX_CASCADE_DEVICES);
    const int64_t now = int64_t(GetUs());
    // Sent before the check for waiting frames, so the recorders get it even while no data comes
    // in.
    if (now - onlsecs1 > KEEP_ALIVE_US) {
        onlsecs1 = now;
        const QByteArray ka(1, char(0x11));
        for (int k = 0; k < count; ++k)
            if (cascade.DEV[k].DESC)
                send(cascade.DEV[k].DESC, ka);
    }
    if (count == 0)
        return;
    uint8_t frame[2 * MAX_DEVICE_CHANNELS + 1];
    for (;;) {
        // Nothing is read until every recorder holds a whole frame; otherwise the recorders would
        // drift apart by a frame. The outer loop goes on until one of them runs short, which works
        // off a backlog in one call.
        for (int k = 0; k < count; ++k) {
            DEVICE &d = cascade.DEV[k];
            d.RDY = d.DESC && d.BYTESPS > 0 && Serial_GetSiz(d.DESC) >= d.BYTESPS ? 1 : 0;
            if (!d.RDY)
                return;
        }
        int g = 0;
        for (int k = 0; k < count; ++k) {
            DEVICE &d = cascade.DEV[k];
            const int bytes = std::min<int>(d.BYTESPS, int(sizeof frame));
            if (Serial_Read(d.DESC, frame, bytes) != bytes)
                return;
            // A frame must end in a carriage return. If it does not, the error count rises and
            // input is skipped past the next one, so that the following read starts on a frame
            // boundary.
            if (frame[bytes - 1] != '\r') {
                buffers[BUFF800] += 1.0;
                skip_to_cr(d.DESC);
            }
            // g runs on across recorders: with 16 channels on the first, the second one's channels
            // start at entry 16.
            for (int j = 0; j < d.CHANS && j < MAX_DEVICE_CHANNELS; ++j, ++g) {
                if (g >= NUM_STAT_ENTRIES)
                    break;
                CHANPAR *cp = chandata.CHN_PAR[g];
                if (!cp)
                    continue;
                // Counts scans down so that the handler runs on every CHN_SCNVAL-th one: a value
                // of 4 passes on each fourth word. A value of 0 counts as 1.
                if (--cp->CHN_SCNCNT != 0)
                    continue;
                cp->CHN_SCNCNT = cp->CHN_SCNVAL ? cp->CHN_SCNVAL : 1;
                const ChannelHandler h = chandata.CHN_JMP[g];
                if (!h)
                    continue;
                // The high byte comes first: 0x12 and 0x34 give 0x1234.
                const uint16_t word = uint16_t((frame[2 * j] << 8) | frame[2 * j + 1]);
                const int32_t input = alias_input(*cp, word);
                if (input < 0)
                    continue;
                cp->CHN_RAWIN = int16_t(uint16_t(input));
                h(uint16_t(input), *cp);
            }
        }
    }
}

void stop_cascade()
{
    const int count = std::clamp<int>(cascade.COUNT, 0, MAX_CASCADE_DEVICES);
    for (int k = 0; k < count; ++k)
        if (cascade.DEV[k].DESC)
            send(cascade.DEV[k].DESC, "\r");
    // The ports stay open for up to a second after the carriage returns; a stopping script cuts
    // this wait short.
    wait_ms(1000);
    ZDUtils::CloseCPorts();
    // The passes that follow must not poll the closed ports.
    cascade.USE = 0;
}

void reset_cascade()
{
    // The ports must be closed before the assignment, which overwrites their handles.
    ZDUtils::CloseCPorts();
    cascade = CASCADE{};
}
