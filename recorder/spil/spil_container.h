// The SPIL program container: up to four compiled programs in one 4096-byte image ("US", four 16-bit
// little-endian lengths, the programs one after another from byte 10 on), kept in a file (klspils.bin)
// and, once loaded or written, in spilbuff for the machine's next start.
#pragma once

#include <QString>

#include <cstdint>

namespace spil {

constexpr int IMAGE_SIZE = 4096;
constexpr int IMAGE_HEAD = 10;
constexpr int NUM_SLOTS = 4;

// The loaded image the SPIL machine starts its programs from.
extern uint8_t spilbuff[IMAGE_SIZE];

// Puts the compiled program file at path (without its "US" mark) into slot 0..3 of the container file,
// moving the programs behind it, and keeps the image in spilbuff: 0; -1 when the program file cannot be
// read, is shorter than 2 bytes, does not fit the image beside the other programs, the slot is outside
// 0..3, the container is damaged, or the container cannot be written (nothing is changed in the first
// cases; spilbuff holds the new image in the last). The files are read by the rule of every file a
// script names (no device, no pipe); the container is replaced whole or not at all. On -1 reason, when
// given, says which of these it was.
int32_t LoadSpil(const QString &path, int slot, const QString &container, QString *reason = nullptr);

// Reads a container file into spilbuff: true when it holds "US" and lengths that fit the image.
bool load_container(const QString &container);

// The slot's program inside an image: its offset and length; false when the image has no "US" mark or its
// lengths reach past the image.
bool container_slot(const uint8_t *image, int slot, int &offset, int &length);

} // namespace spil
