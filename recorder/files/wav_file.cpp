// Stereo 16-bit WAV files to and from two script arrays. The reader walks the RIFF chunks itself and
// trusts none of their lengths beyond the file; the writer refuses any header it cannot honour before it
// creates a file, and writes the header that matches the frames it writes.
#include "recorder/files/converters.h"
#include "recorder/files/bulk_io.h"
#include "recorder/files/le_bytes.h"

#include "engine/TCL_structs.h"
#include "engine/arrays.h"
#include "engine/convert.h"
#include "engine/script_file.h"

#include <QFile>
#include "engine/whole_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

WAV_BUF wavbuf = {};

namespace {

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr int CHUNK_HEAD = 8;
constexpr int FMT_BYTES = 16;
constexpr int STEREO = 2;
constexpr int BITS = 16;
constexpr int FRAME_BYTES = 4;
constexpr qint64 IO_BYTES = 1 << 16;

bool array_number_ok(int32_t n)
{
    return n >= 1 && n <= NUM_ABUFFERS;
}

// Only stereo 16-bit PCM is read and written.
bool stereo16(const WAV_BUF &h)
{
    return h.ftag == WAVE_FORMAT_PCM && h.numchn == STEREO && h.res == BITS && h.bpsmp == FRAME_BYTES;
}

void header_bytes(const WAV_BUF &h, uint8_t *out)
{
    std::memcpy(out, h.riff, 4);
    put_le32(out + 4, h.totlen);
    std::memcpy(out + 8, h.wave, 8);
    put_le32(out + 16, h.flags);
    put_le16(out + 20, h.ftag);
    put_le16(out + 22, h.numchn);
    put_le32(out + 24, h.srate);
    put_le32(out + 28, h.brate);
    put_le16(out + 32, h.bpsmp);
    put_le16(out + 34, h.res);
    std::memcpy(out + 36, h.data, 4);
    put_le32(out + 40, h.dlen);
}

// The header of a WAV file in canonical form and where its samples begin: 0, or -3 when the file is
// not RIFF/WAVE, has no format block before a "data" chunk, or a chunk runs past the end of the file.
int scan_wav(QFile &f, WAV_BUF &h, qint64 &data_at)
{
    const qint64 size = f.size();
    uint8_t head[12];
    if (f.read(reinterpret_cast<char *>(head), 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return -3;
    h = WAV_BUF{};
    std::memcpy(h.riff, "RIFF", 4);
    std::memcpy(h.wave, "WAVEfmt ", 8);
    h.flags = FMT_BYTES;
    std::memcpy(h.data, "data", 4);
    bool have_format = false;
    qint64 at = 12;
    for (;;) {
        uint8_t chunk[CHUNK_HEAD];
        if (!f.seek(at) || f.read(reinterpret_cast<char *>(chunk), CHUNK_HEAD) != CHUNK_HEAD)
            return -3;
        const uint32_t len = get_le32(chunk + 4);
        const qint64 body = at + CHUNK_HEAD;
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format)
                return -3;
            // A declared length beyond the end of the file (a recording cut short, or a streamed file
            // whose length was never patched) counts only what is there.
            h.dlen = uint32_t(std::min<qint64>(len, size - body));
            h.totlen = WAV_HEADER_BYTES - CHUNK_HEAD + h.dlen;
            data_at = body;
            return 0;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t fmt[FMT_BYTES];
            if (len < FMT_BYTES || f.read(reinterpret_cast<char *>(fmt), FMT_BYTES) != FMT_BYTES)
                return -3;
            h.ftag = get_le16(fmt);
            h.numchn = get_le16(fmt + 2);
            h.srate = get_le32(fmt + 4);
            h.brate = get_le32(fmt + 8);
            h.bpsmp = get_le16(fmt + 12);
            h.res = get_le16(fmt + 14);
            have_format = true;
        }
        // RIFF chunks are padded to an even length.
        at = body + qint64(len) + (len & 1);
        if (at > size)
            return -3;
    }
}

} // namespace

namespace ZDUtils {

int read_wav(const QString &path, int32_t abn1, int32_t abn2)
{
    if (!array_number_ok(abn1) || !array_number_ok(abn2))
        return -1;
    QFile f;
    if (!open_script_file(f, path, MAX_STREAMED_FILE_BYTES))
        return -1;
    WAV_BUF h;
    qint64 data_at = 0;
    if (const int rc = scan_wav(f, h, data_at))
        return rc;
    wavbuf = h;
    if (!stereo16(h))
        return -2;
    const uint32_t frames = h.dlen / h.bpsmp;
    ABUFF &left = abuffers[abn1 - 1];
    ABUFF &right = abuffers[abn2 - 1];
    if (!redefine_elements(left, frames) || !redefine_elements(right, frames))
        return -1;
    double *l = left.ADRESS;
    double *r = right.ADRESS;
    std::vector<uint8_t> buf(IO_BYTES);
    if (!f.seek(data_at))
        return -3;
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = uint32_t(std::min<qint64>(frames - done, IO_BYTES / FRAME_BYTES));
        if (f.read(reinterpret_cast<char *>(buf.data()), qint64(n) * FRAME_BYTES) != qint64(n) * FRAME_BYTES)
            return -3;
        for (uint32_t i = 0; i < n; ++i) {
            l[done + i] = int16_t(get_le16(&buf[FRAME_BYTES * i]));
            r[done + i] = int16_t(get_le16(&buf[FRAME_BYTES * i + 2]));
        }
        done += n;
    }
    return 0;
}

int write_wav(const QString &path, int32_t abn1, int32_t abn2)
{
    if (!array_number_ok(abn1) || !array_number_ok(abn2) || wavbuf.totlen == 0)
        return -1;
    // Refused before anything is created: a mono header would otherwise leave a file of a header alone.
    if (!stereo16(wavbuf))
        return -2;
    const ABUFF &left = abuffers[abn1 - 1];
    const ABUFF &right = abuffers[abn2 - 1];
    if (left.SIZE == 0 || right.SIZE == 0 || !left.ADRESS || !right.ADRESS)
        return -1;
    const uint32_t frames = std::min({wavbuf.dlen / wavbuf.bpsmp, left.SIZE, right.SIZE});
    WAV_BUF h = wavbuf;
    h.dlen = frames * FRAME_BYTES;
    h.totlen = WAV_HEADER_BYTES - CHUNK_HEAD + h.dlen;
    // Written under a work name and put in place only when complete: a full disk leaves the old file.
    WholeFile f(path);
    const auto cannot_write = [&f, &path] {
        return conversion_failed(-3, QStringLiteral("cannot write ") + path + QStringLiteral(": ") + f.errorString());
    };
    if (!f.open(QIODevice::WriteOnly))
        return cannot_write();
    std::vector<uint8_t> buf(IO_BYTES);
    header_bytes(h, buf.data());
    if (f.write(reinterpret_cast<const char *>(buf.data()), WAV_HEADER_BYTES) != WAV_HEADER_BYTES)
        return cannot_write();
    // Values beyond 16 bits are held at the limits rather than wrapped into the opposite sign.
    auto sample = [](double v) {
        return uint16_t(std::isnan(v) ? trunc16(v) : int16_t(std::clamp(std::trunc(v), -32768.0, 32767.0)));
    };
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min<uint32_t>(frames - done, IO_BYTES / FRAME_BYTES);
        for (uint32_t i = 0; i < n; ++i) {
            put_le16(&buf[FRAME_BYTES * i], sample(left.ADRESS[done + i]));
            put_le16(&buf[FRAME_BYTES * i + 2], sample(right.ADRESS[done + i]));
        }
        if (f.write(reinterpret_cast<const char *>(buf.data()), qint64(n) * FRAME_BYTES) != qint64(n) * FRAME_BYTES)
            return cannot_write();
        done += n;
    }
    return f.commit() ? 0 : cannot_write();
}

} // namespace ZDUtils
