// The traditional zip encryption and the raw deflate of whole entries that goes with it.
#include "engine/zip_crypto.h"

#include <QRandomGenerator>

#include <zlib.h>

#include <algorithm>

namespace {

// One table-driven CRC-32 step on the bare register, without the inversion before and after that
// zlib's crc32() applies.
uint32_t crc_step(uint32_t crc, uint8_t b)
{
    static const z_crc_t *table = get_crc_table();
    return uint32_t(table[(crc ^ b) & 0xFF]) ^ (crc >> 8);
}

} // namespace

ZipCipher::ZipCipher(const QByteArray &password) : keys_{305419896u, 591751049u, 878082192u}
{
    for (char c : password)
        update(uint8_t(c));
}

uint8_t ZipCipher::streamByte() const
{
    // With t at most 65535 the product fits in 32 bits; the initial third key gives t = 0x7892 and
    // the byte 0xAB.
    const uint32_t t = (keys_[2] & 0xFFFF) | 2;
    return uint8_t((t * (t ^ 1)) >> 8);
}

void ZipCipher::update(uint8_t plain)
{
    // The order matters: the new first key feeds the second, whose new top byte feeds the third.
    keys_[0] = crc_step(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = crc_step(keys_[2], uint8_t(keys_[1] >> 24));
}

void ZipCipher::encrypt(char *data, qsizetype len)
{
    for (qsizetype i = 0; i < len; ++i) {
        const uint8_t plain = uint8_t(data[i]);
        data[i] = char(plain ^ streamByte());
        update(plain);
    }
}

void ZipCipher::decrypt(char *data, qsizetype len)
{
    for (qsizetype i = 0; i < len; ++i) {
        // The keys advance on the plain byte, as in encrypt, so both directions stay in step.
        const uint8_t plain = uint8_t(uint8_t(data[i]) ^ streamByte());
        data[i] = char(plain);
        update(plain);
    }
}

QByteArray zip_encryption_header(ZipCipher &cipher, uint32_t crc)
{
    QByteArray header(12, '\0');
    for (int i = 0; i < 10; ++i)
        header[i] = char(QRandomGenerator::system()->bounded(256));
    header[10] = char(crc >> 16);
    header[11] = char(crc >> 24);
    // This advances the keys by twelve bytes, so the entry's data must follow with the same cipher
    // object.
    cipher.encrypt(header.data(), header.size());
    return header;
}

QByteArray zip_deflate_raw(const QByteArray &data, bool &ok)
{
    z_stream zs{};
    ok = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    if (!ok)
        return {};
    // zlib counts in 32 bits: the data goes in and comes out in blocks.
    constexpr qsizetype BLOCK = qsizetype(1) << 24;
    QByteArray out;
    char buf[1 << 16];
    qsizetype done = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        const qsizetype take = std::min(BLOCK, data.size() - done);
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData() + done));
        zs.avail_in = uInt(take);
        done += take;
        // 40 MiB goes in as 16, 16 and 8 MiB, the last with Z_FINISH; empty data finishes at once.
        const int flush = done == data.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef *>(buf);
            zs.avail_out = sizeof buf;
            rc = deflate(&zs, flush);
            out.append(buf, qsizetype(sizeof buf - zs.avail_out));
        } while (rc == Z_OK && zs.avail_out == 0);
        // This happens when the previous call filled buf exactly and left nothing pending; without
        // the reset the loop would end early and report failure.
        if (flush == Z_NO_FLUSH && rc == Z_BUF_ERROR)
            rc = Z_OK; // all input taken, no output due: the next block follows
    }
    deflateEnd(&zs);
    ok = rc == Z_STREAM_END;
    return ok ? out : QByteArray();
}
