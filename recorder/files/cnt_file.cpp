// Reading the header and electrode records of a Neuroscan CNT file.
#include "recorder/files/cnt_file.h"
#include "recorder/files/le_bytes.h"

#include <cstring>

namespace {

// SETUP fields the import uses.
constexpr int OFF_NCHANNELS = 370;
constexpr int OFF_RATE = 376;
constexpr int OFF_NUMSAMPLES = 864;
constexpr int OFF_EVENTTABLEPOS = 886;
constexpr int OFF_CHANNELOFFSET = 894;
// ELECTLOC fields.
constexpr int OFF_LAB = 0;
constexpr int LAB_CHARS = 6;
constexpr int OFF_BASELINE = 47;
constexpr int OFF_SENSITIVITY = 59;
constexpr int OFF_CALIB = 71;

} // namespace

// Resets the whole of out before filling in channels, rate and data_offset, so nothing survives
// from an earlier parse. CNT2ZDD calls this first because the channel count sizes its read of the
// electrode records.
int cnt_parse_setup(const uint8_t *setup, CntLayout &out)
{
    out = CntLayout{};
    out.channels = get_le16(setup + OFF_NCHANNELS);
    out.rate = get_le16(setup + OFF_RATE);
    if (out.channels < 1 || out.channels > CNT_MAX_CHANNELS || out.rate == 0)
        return -2;
    // With 32 channels the samples begin at 900 + 75 * 32 = 3300.
    out.data_offset = CNT_SETUP_BYTES + int64_t(CNT_ELECTLOC_BYTES) * out.channels;
    return 0;
}

int cnt_parse_layout(const uint8_t *setup, const uint8_t *electrodes, int64_t file_size, CntLayout &out)
{
    if (const int rc = cnt_parse_setup(setup, out))
        return rc;
    const int64_t n = out.channels;
    const int64_t room = file_size - out.data_offset;
    // Negative when the file ends inside the electrode records.
    if (room < 0)
        return -2;
    // Read as signed, so a count with the top bit set is refused below rather than taken as huge.
    const int32_t num_samples = int32_t(get_le32(setup + OFF_NUMSAMPLES));
    if (num_samples < 0)
        return -2;
    if (num_samples > 0) {
        out.samples = num_samples;
        out.block = 1;
        out.length_field = out.data_bytes();
    } else {
        // Without a sample count the samples fill the room up to the event table, in blocks of
        // ChannelOffset bytes per channel.
        const int64_t event_table = int32_t(get_le32(setup + OFF_EVENTTABLEPOS));
        if (event_table < out.data_offset || event_table > file_size)
            return -2;
        // The division drops an incomplete last frame: 4003 bytes of 2 channels give 4003 / 4 =
        // 1000 samples each.
        out.samples = (event_table - out.data_offset) / (2 * n);
        out.length_field = event_table;
        const int64_t channel_offset = int32_t(get_le32(setup + OFF_CHANNELOFFSET));
        // Bytes to samples: 80 becomes 40. An offset of 0, 1 or below gives 1, which keeps the
        // step of CNT2ZDD's block loop positive.
        out.block = channel_offset / 2 >= 1 ? channel_offset / 2 : 1;
    }
    if (out.data_bytes() > room)
        return -2;
    out.electrodes.resize(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t *e = electrodes + i * CNT_ELECTLOC_BYTES;
        CntElectrode &el = out.electrodes[size_t(i)];
        // The bounded length matters because a label filling all 6 characters has no NUL.
        el.lab = QByteArray(reinterpret_cast<const char *>(e + OFF_LAB), int(strnlen(reinterpret_cast<const char *>(e + OFF_LAB), LAB_CHARS)));
        el.baseline = int16_t(get_le16(e + OFF_BASELINE));
        el.sensitivity = get_lefloat(e + OFF_SENSITIVITY);
        el.calib = get_lefloat(e + OFF_CALIB);
    }
    return 0;
}
