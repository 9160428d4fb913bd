// The firmware tools of the service terminal: the Intel HEX reader, the XTEA image builder that turns a
// recorder firmware build into an enciphered image under the keys of "keys.txt", and the update of the
// recorder through its bootloader on port 1. All output goes to the terminal.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace rtools {

class Terminal;

// The fill bytes of the image buffers (they carry no meaning; tests make them deterministic).
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void fill(uint8_t *data, size_t length) = 0;
};
RandomSource &systemRandom();
// The source the builder uses; nullptr restores the system's.
void set_random_source(RandomSource *source);

constexpr uint32_t ROM_SIZE = 0x40000;
constexpr uint32_t BOOTFLASH_SIZE = 0x2000;
constexpr int HEX_LINE_MAX = 127;
constexpr int IMAGE_NAME_MAX = 63;
// The bootloader's first "OK" is waited for this many times (with a restart line before each new wait).
constexpr int BOOT_RESTARTS = 10;

// One XTEA encipherment of a block of two words under the key.
void encipher(const uint32_t in[2], uint32_t out[2], const uint32_t key[4]);
// Enciphers length bytes (a multiple of 8) in place, block by block, words most significant byte first.
void encipher_buffer(uint8_t *data, size_t length, const uint32_t key[4]);

// The result of reading a HEX file into a buffer.
struct HexRead {
    uint32_t end = 0;      // end address of the last data record (0: not opened or no data)
    int errors = 0;        // records reported with a checksum, offset, size or line error
};
// Reads an Intel HEX file (resolved against the terminal's default path) into buffer; covered (when
// given, length bytes) marks every byte a data record stored.
HexRead ReadHex(Terminal &t, const QString &name, uint8_t *buffer, uint32_t start, uint32_t length,
                uint8_t *covered = nullptr);

// Builds the image of a HEX file: 0 when written, -1 on failure; hexErrors counts the damaged records.
int encryptmain(Terminal &t, const QString &name, int *hexErrors = nullptr);
// The terminal's "ef".
void encrypt_fh(Terminal &t, const QString &name);
// The terminal's "uf" (a name) and "ux" (nullptr: convert the hex file at ufpath first). 0 or -1.
int UpdateFirmware(Terminal &t, const QString *name);

} // namespace rtools
