// The serial device itself on Linux: termios in raw mode, exclusive open, modem lines, and the rate set
// through termios2 so that rates without a B constant (76800) are set exactly.
#pragma once

#include <cstdint>

namespace serial_device {

// Opens an existing device for reading and writing, exclusively, non-blocking, in raw mode at 9600 baud,
// 8N1, no flow control, no CR/LF translation (0x11 and CR are protocol bytes), DTR and RTS on. -1 when it
// does not open.
int open_raw(const char *path);
// Sets the rate (any value, through BOTHER); false when the device refuses it.
bool set_rate(int fd, int32_t rate);
// The rate the device is set to; 0 when unknown.
int32_t get_rate(int fd);
// Bytes waiting in the input queue.
int32_t waiting(int fd);
void set_lines(int fd, bool dtr, bool rts);
// Bits 0 CTS, 1 DSR, 2 ring.
int32_t get_lines(int fd);

} // namespace serial_device
