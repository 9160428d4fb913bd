// The start commands of online acquisition: which channels the frames carry and at what rate. The frames
// themselves are read by the online engine.
#include "recorder/link/protocol.h"

#include "engine/convert.h"
#include "platform/ports/ports.h"
#include "recorder/files/online_raw_file.h"
#include "recorder/rates.h"
#include "recorder/topt_zd.h"

#include <cstdio>

namespace {

constexpr double TICK_76K8 = 0.0130208333;
constexpr uint16_t TICKS_FLAG = 0x8000;
constexpr int16_t LAST_TENTH_MS_FIRMWARE = 211;
constexpr int16_t WIDE_FIRST_FIELD_SUBTYPE = 7;

} // namespace

uint16_t online_rate_word(int16_t firmware, double rate, bool fixedRate, bool recording, uint16_t gscan, uint8_t sysf1)
{
    if (fixedRate) {
        if (firmware <= LAST_TENTH_MS_FIRMWARE || recording)
            return uint16_t(10000 / trunc32(rate));
        return uint16_t(trunc32((1000.0 / rate) / TICK_76K8) | TICKS_FLAG);
    }
    if (firmware <= LAST_TENTH_MS_FIRMWARE)
        return uint16_t(trunc32(10000.0 / rate));
    if (sysf1 & 0x03)
        return uint16_t(trunc32((1000.0 / rate) / TICK_76K8) | TICKS_FLAG);
    return uint16_t(gscan | TICKS_FLAG);
}

ChannelMasks channel_masks(const uint8_t *channels, int count)
{
    ChannelMasks m;
    for (int i = 0; i < count; ++i) {
        const int c = channels[i];
        if (c < NUM_CHANNELS)
            m.words[c / 16] |= uint16_t(1u << (15 - c % 16));
    }
    return m;
}

QByteArray online_start_command(bool wideFirstField, const ChannelMasks &m, uint16_t rateWord)
{
    char text[40];
    std::snprintf(text, sizeof text, "!W%02x%04x%04x%04x%04x%04x%04x\r", wideFirstField ? 0xFF : 0, m.words[0],
                  m.words[1], m.words[2], m.words[3], m.words[4], rateWord);
    return QByteArray(text);
}

int32_t Start_Online()
{
    // The alert names the port it asked, as Recorder Information's does: with two recorders a user sees
    // which one did not answer.
    const QString asked = Utils::recorderPort();
    const int32_t id = Utils::checkpad(1);
    if (id != 0) {
        Utils::ZDError(id, asked);
        return -1;
    }
    // A recording made online carries the firmware version of the recorder that sent it.
    Set_ZDD_Vers(version);
    swrite1(QByteArray("%9220\r"));
    swrite1(QByteArray("%9401\r"));
    uint16_t rateWord;
    const int n = std::min<int>(numchans, NUM_ONLINE_CHANNELS);
    if (onl_smpfreq < 1) {
        if (!dfile) {
            sclose1();
            return -2;
        }
        const double x = 1000.0 / gmsmp(tadds.GSCAN, tadds.SYSF1);
        scanns = trunc64(1e9 / x);
        seccnt1 = trunc32(x);
        rateWord = online_rate_word(version, x, false, recstatus != 0, tadds.GSCAN, tadds.SYSF1);
        used_samplerate = x;
        // Aliased channels are computed on the host: the frame has no word for them.
        onlchans = 0;
        for (int i = 0; i < n; ++i)
            if (chnum[i] < NUM_CHANNELS && olpars[chnum[i]].CHN_ALIAS == 0)
                olchnum[onlchans++] = chnum[i];
        seccnt = seccnt2 = seccnt1;
    } else {
        const double f = onl_smpfreq;
        rateWord = online_rate_word(version, f, true, recstatus != 0, tadds.GSCAN, tadds.SYSF1);
        seccnt1 = seccnt = seccnt2 = trunc32(f);
        scanns = int64_t(10000 / trunc32(f)) * 100000;
        for (int i = 0; i < n; ++i)
            olchnum[i] = chnum[i];
        onlchans = uint8_t(n);
    }
    // What the identification left on the line (a reply's rest that came late) would be taken for the
    // stream's first bytes, and frame 0 lost; a line that never goes quiet is no recorder to start.
    if (!line_quiet(REPLY_TIMEOUT_MS)) {
        sclose1();
        Utils::ZDError(-2, asked);
        return -1;
    }
    swrite1(online_start_command(subtype >= WIDE_FIRST_FIELD_SUBTYPE, channel_masks(olchnum, onlchans), rateWord));
    online = 1;
    signalnum = 0;
    return 0;
}
