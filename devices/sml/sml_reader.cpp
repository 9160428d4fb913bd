// The smart-meter reader (see sml_reader.h).
#include "devices/sml/sml_reader.h"

#include "devices/sml/sml_module.h"
#include "devices/sml/sml_shape.h"

#include "platform/ports/sockets.h"
#include "platform/module.h"
#include "platform/ports/ports.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

int16_t sml = 0;
SML_MSG smlslist[SML_LIST_ENTRIES];
int32_t pow1 = 0, pow2 = 0, pow3 = 0;
double hagerdval = 0;
uint64_t sml_values_taken = 0;

namespace {

uint8_t smltbuf[SML_WINDOW_BYTES];
char smlstatus[SML_STATUS_CHARS];

constexpr int PATTERN_BYTES = 8;
// The bytes behind a pattern that the value search may look at.
constexpr int VALUE_AREA_BYTES = SML_WINDOW_BYTES - PATTERN_BYTES;
const uint8_t seq1[PATTERN_BYTES] = {0x77, 0x07, 0x01, 0x00, 0x01, 0x08, 0x00, 0xFF};
const uint8_t seq2[PATTERN_BYTES] = {0x77, 0x07, 0x01, 0x00, 0x02, 0x08, 0x00, 0xFF};
const uint8_t seq3[PATTERN_BYTES] = {0x77, 0x07, 0x01, 0x00, 0x10, 0x07, 0x00, 0xFF};
const char seqh[] = "1-0:2.8.1*255(";
constexpr int SEQH_CHARS = 14;
const uint8_t escape4[4] = {0x1B, 0x1B, 0x1B, 0x1B};
// A poll in the stream modes reads what waits, but never without end against a fast peer.
constexpr int32_t STREAM_POLL_BYTES_MAX = 65536;

// The value of the SML elements behind a pattern: three elements passed over (status, time, unit), the
// scaler, then the value by its type-length byte. The element lengths come from outside, so every step
// stays inside the avail bytes it was given.
std::optional<int32_t> sml_getvalue(const uint8_t *p, int avail)
{
    int pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (pos >= avail)
            return std::nullopt;
        const int len = p[pos] & 0x0F;
        if (len < 1)
            return std::nullopt;
        pos += len;
    }
    if (pos + 1 >= avail)
        return std::nullopt;
    const int scaler_len = p[pos] & 0x0F;
    const int8_t scaler = int8_t(p[pos + 1]);
    if (scaler_len < 1)
        return std::nullopt;
    pos += scaler_len;
    if (pos >= avail)
        return std::nullopt;
    const uint8_t tl = p[pos];
    const int len = tl & 0x0F;
    if (len < 1 || pos + len > avail)
        return std::nullopt;
    const uint8_t *v = p + pos + 1;
    auto be = [&](int from, int n) {
        uint64_t x = 0;
        for (int i = 0; i < n; ++i)
            x = (x << 8) | v[from + i];
        return x;
    };
    int64_t value = 0;
    switch (tl) {
    case 0x52: value = int8_t(v[0]); break;
    case 0x62: value = v[0]; break;
    case 0x53:
    case 0x63: value = int64_t(be(0, 2)); break;
    case 0x55:
    case 0x65: value = int32_t(uint32_t(be(0, 4))); break;
    case 0x56: value = int32_t(uint32_t(be(1, 4))); break;
    case 0x59: value = int64_t(be(0, 8)); break;
    case 0x69: {
        const uint64_t u = be(0, 8);
        if (u > uint64_t(INT32_MAX))
            return std::nullopt;
        value = int64_t(u);
        break;
    }
    default: return std::nullopt;
    }
    // Eight-byte counters are taken when they fit the 32-bit reading.
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    if (scaler == -1)
        value /= 10;
    if (value == 999999)
        return std::nullopt;
    return int32_t(value);
}

// A pattern at p with its value behind it (at most avail bytes behind the pattern) goes to its reading.
void cmpseq(const uint8_t *p, int avail)
{
    int32_t *targets[3] = {&pow1, &pow2, &pow3};
    const uint8_t *patterns[3] = {seq1, seq2, seq3};
    for (int k = 0; k < 3; ++k) {
        if (std::memcmp(p, patterns[k], PATTERN_BYTES) != 0)
            continue;
        if (const auto v = sml_getvalue(p + PATTERN_BYTES, std::min(avail, VALUE_AREA_BYTES))) {
            *targets[k] = *v;
            ++sml_values_taken;
        }
        return;
    }
}

void sml_scan(const uint8_t *bytes, int32_t count)
{
    for (int32_t i = 0; i + 21 <= count; ++i)
        if (i + PATTERN_BYTES <= count)
            cmpseq(bytes + i, count - i - PATTERN_BYTES);
}

// The entries of a frame's get-list responses (libsml, in the SML module), parsed only from a frame that
// was checked whole and whose messages have the shape libsml expects; false: none.
bool parse_payload(const QByteArray &payload, std::vector<sml_module::Entry> &entries)
{
    const QByteArray messages = sml_checked_list_messages(payload);
    if (messages.isEmpty())
        return false;
    auto *parser = module::get<sml_module::Parser>("sml");
    return parser && parser->entries(messages, entries);
}

void sml_parsebin(const uint8_t *bytes, int32_t count)
{
    const QByteArray payload = sml_frame_payload(bytes, count);
    if (payload.isEmpty())
        return;
    std::vector<sml_module::Entry> entries;
    if (!parse_payload(payload, entries))
        return;
    int n = 0;
    for (const sml_module::Entry &e : entries) {
        if (n >= SML_LIST_ENTRIES)
            break; // the list holds 32; later entries of the file are passed over
        uint32_t name = 0;
        for (int i = 0; i < 4; ++i)
            name = (name << 8) | e.name[i];
        smlslist[n].obj_name = name;
        smlslist[n].value = e.value;
        ++n;
    }
}

// "%lf" of the text behind the "(" of the meter line, read in the C number form whatever the locale.
void read_hager_value(const char *text)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char *start = p;
    if (*p == '+' || *p == '-')
        ++p;
    bool digits = false;
    while (*p >= '0' && *p <= '9')
        ++p, digits = true;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9')
            ++p, digits = true;
    }
    if (!digits)
        return;
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (*q >= '0' && *q <= '9') {
            while (*q >= '0' && *q <= '9')
                ++q;
            p = q;
        }
    }
    bool ok = false;
    const double v = QByteArray(start, p - start).toDouble(&ok);
    if (ok)
        hagerdval = v;
}

void shift_in(uint8_t b)
{
    std::memmove(smltbuf, smltbuf + 1, SML_WINDOW_BYTES - 1);
    smltbuf[SML_WINDOW_BYTES - 1] = b;
}

bool port2_available()
{
    return spath2 != nullptr || hServerSocket != 0;
}

// Texts of ISML are bounded like the status field they come from.
QByteArray bounded(const char *fmt, double a)
{
    std::snprintf(smlstatus, sizeof smlstatus, "%s", QString::asprintf(fmt, a).toLatin1().constData());
    return QByteArray(smlstatus);
}

} // namespace

uint16_t sml_crc16(const uint8_t *bytes, int32_t count)
{
    uint16_t crc = 0xFFFF;
    for (int32_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return uint16_t(crc ^ 0xFFFF);
}

QByteArray sml_frame_payload(const uint8_t *bytes, int32_t count)
{
    static const uint8_t start[8] = {0x1B, 0x1B, 0x1B, 0x1B, 0x01, 0x01, 0x01, 0x01};
    if (!bytes || count < 16 || std::memcmp(bytes, start, 8) != 0)
        return {};
    QByteArray payload;
    // The transport works in 4-byte groups: an escape sequence in the data is sent twice, the end is the
    // escape sequence followed by 1A, the padding count and the CRC of everything before the CRC.
    for (int32_t i = 8; i + 4 <= count; i += 4) {
        if (std::memcmp(bytes + i, escape4, 4) != 0) {
            payload.append(reinterpret_cast<const char *>(bytes + i), 4);
            continue;
        }
        if (i + 8 > count)
            return {};
        if (std::memcmp(bytes + i + 4, escape4, 4) == 0) {
            payload.append(reinterpret_cast<const char *>(escape4), 4);
            i += 4;
            continue;
        }
        if (bytes[i + 4] != 0x1A)
            return {};
        const int padding = bytes[i + 5];
        const uint16_t crc = sml_crc16(bytes, i + 6);
        const uint16_t low_first = uint16_t(bytes[i + 6] | (bytes[i + 7] << 8));
        const uint16_t high_first = uint16_t((bytes[i + 6] << 8) | bytes[i + 7]);
        if ((crc != low_first && crc != high_first) || padding > 3 || padding > payload.size())
            return {};
        payload.chop(padding);
        return payload.isEmpty() ? QByteArray() : payload;
    }
    return {}; // cut short: no end sequence
}

int16_t sml_open(int16_t code)
{
    if (code == 0) {
        sml_close();
        return 0;
    }
    if (!port2_available())
        return -1;
    sml = code;
    return 0;
}

void sml_close()
{
    if (!sml)
        return;
    if (spath2)
        Utils::SClose2();
    else if (hServerSocket)
        Serial_Close(nullptr);
    sml = 0;
}

void sml_block(const uint8_t *bytes, int32_t count)
{
    if (count < 4 || std::memcmp(bytes, escape4, 4) != 0)
        return;
    if (sml <= 1)
        sml_parsebin(bytes, count);
    else if (sml == 2)
        sml_scan(bytes, count);
}

void sml_stream(const uint8_t *bytes, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (sml == 3) {
            shift_in(bytes[i]);
            cmpseq(smltbuf, VALUE_AREA_BYTES);
        } else {
            shift_in(bytes[i] & 0x7F);
            if (std::memcmp(smltbuf, seqh, SEQH_CHARS) == 0) {
                char text[SML_WINDOW_BYTES];
                std::memcpy(text, smltbuf, SML_WINDOW_BYTES);
                text[SML_WINDOW_BYTES - 1] = 0;
                read_hager_value(text + SEQH_CHARS);
            }
        }
    }
}

void sml_poll()
{
    if (sml == 0)
        return;
    if (sml <= 2) {
        const int32_t waiting = Serial_GetSiz(spath2);
        if (waiting <= SML_BLOCK_THRESHOLD)
            return;
        uint8_t block[SML_BLOCK_BYTES];
        const int32_t got = Serial_Read(spath2, block, std::min(waiting, SML_BLOCK_BYTES));
        if (got > 0)
            sml_block(block, got);
        return;
    }
    uint8_t piece[4096];
    int32_t total = 0;
    while (total < STREAM_POLL_BYTES_MAX) {
        const int32_t waiting = Serial_GetSiz(spath2);
        if (waiting <= 0)
            break;
        const int32_t got = Serial_Read(spath2, piece, std::min<int32_t>(waiting, sizeof piece));
        if (got <= 0)
            break;
        sml_stream(piece, got);
        total += got;
    }
}

QByteArray sml_dispatch(int32_t selector)
{
    if (selector >= 0) {
        const SML_MSG &m = smlslist[selector < SML_LIST_ENTRIES ? selector : 0];
        std::snprintf(smlstatus, sizeof smlstatus, "%08x:%s", m.obj_name,
                      QString::asprintf("%f", m.value).toLatin1().constData());
        return QByteArray(smlstatus);
    }
    switch (selector + 1) {
    case -3: return bounded("power:%lf", pow1);
    case -4: return bounded("power:%lf", pow2);
    case -9: return bounded("power:%lf", pow3);
    case -5: return bounded("power:%lf", hagerdval);
    default: return bounded("power:%lf", 0.0);
    }
}

int sml_parse(const uint8_t *buffer, int32_t count, const std::function<void(const QByteArray &)> &print)
{
    const QByteArray payload = sml_frame_payload(buffer, count);
    if (payload.isEmpty())
        return -1;
    std::vector<sml_module::Entry> entries;
    parse_payload(payload, entries);
    int n = 0;
    for (const sml_module::Entry &e : entries) {
        const uint8_t *b = e.name;
        if (print)
            print(QString::asprintf("%02x%02x%02x%02x%02x%02x : %f\n", b[0], b[1], b[2], b[3], b[4], b[5], e.value)
                      .toLatin1());
        ++n;
    }
    if (print)
        print("\n\n");
    return n;
}

void reset_sml()
{
    sml = 0;
    for (SML_MSG &m : smlslist)
        m = SML_MSG{};
    pow1 = pow2 = pow3 = 0;
    hagerdval = 0;
    std::memset(smltbuf, 0, sizeof smltbuf);
    std::memset(smlstatus, 0, sizeof smlstatus);
}
