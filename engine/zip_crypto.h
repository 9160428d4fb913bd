// The traditional zip encryption (the stream cipher of the original zip format, three 32-bit keys driven
// by CRC-32 steps), done here rather than in minizip: the minizip build on this platform reads no
// encrypted entries at all and writes encryption headers that no other tool accepts.
#pragma once

#include <QByteArray>

#include <cstdint>

class ZipCipher {
public:
    // Keys set from the password's bytes.
    explicit ZipCipher(const QByteArray &password);
    // Encrypts or decrypts len bytes in place.
    void encrypt(char *data, qsizetype len);
    void decrypt(char *data, qsizetype len);

private:
    uint8_t streamByte() const;
    void update(uint8_t plain);
    uint32_t keys_[3];
};

// The 12-byte encryption header of an entry, encrypted with cipher: ten random bytes, then the check
// bytes (the CRC's two high bytes; a reader compares the last one).
QByteArray zip_encryption_header(ZipCipher &cipher, uint32_t crc);

// Deflates data into a raw deflate stream (no zlib header), at the default level; none when zlib fails.
QByteArray zip_deflate_raw(const QByteArray &data, bool &ok);
