// Fuzz target of the device links' readers of outside bytes: the eBUS listener's telegram cutter and
// decoder, the meter reader's frame check, block scan, byte-stream and text-line windows, libsml behind the
// frame check (the harness closes its own frame with a right CRC, so hostile messages reach the parser),
// and the eye-tracker server's reply decoder. The first byte chooses the reader; nothing may read outside
// the bytes or the records.
#include "devices/ebus/ebus.h"
#include "devices/eyetrack/server_client.h"
#include "devices/sml/sml_reader.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A transport frame around the payload, padded to whole groups, with the end and its CRC.
QByteArray frame(const uint8_t *data, size_t size)
{
    QByteArray f = QByteArray::fromHex("1B1B1B1B01010101");
    f.append(reinterpret_cast<const char *>(data), qsizetype(size));
    int pad = 0;
    while (f.size() % 4) {
        f.append('\0');
        ++pad;
    }
    f += QByteArray::fromHex("1B1B1B1B1A") + char(pad);
    const uint16_t crc = sml_crc16(reinterpret_cast<const uint8_t *>(f.constData()), int32_t(f.size()));
    return f + char(crc & 0xFF) + char(crc >> 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t reader = data[0] % 7;
    ++data;
    --size;
    // An exact-size copy: a read past the end shows as a sanitizer report.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
    const int32_t n = int32_t(bytes.size());
    switch (reader) {
    case 0:
        ebus_feed(b, n);
        for (int s = -1; s < 13; ++s)
            if (ebus_dispatch(s).size() >= EBUS_STATUS_CHARS)
                std::abort();
        break;
    case 1:
    case 2:
        sml = int16_t(reader);
        sml_block(b, n);
        break;
    case 3:
    case 4:
        sml = int16_t(reader);
        sml_stream(b, n);
        break;
    case 5: {
        const QByteArray f = frame(b, size_t(n));
        sml = 1;
        sml_block(reinterpret_cast<const uint8_t *>(f.constData()), int32_t(f.size()));
        sml_parse(reinterpret_cast<const uint8_t *>(f.constData()), int32_t(f.size()), nullptr);
        for (int s = -10; s < 40; ++s)
            if (sml_dispatch(s).size() >= SML_STATUS_CHARS)
                std::abort();
        break;
    }
    default:
        DecodeJSON(bytes);
        if (std::strlen(gazedata.timestamp) >= size_t(ET_TIMESTAMP_CHARS))
            std::abort();
        break;
    }
    sml = 0;
    return 0;
}
