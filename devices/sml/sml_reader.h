// The smart-meter reader: electricity meters on port 2 (a serial device or the TCP link). Four ways to
// read them, chosen by the mode of SML: 1 SML transport frames parsed with libsml into a list of entries,
// 2 received blocks scanned for three OBIS codes, 3 the byte stream scanned for the same codes, 4 and
// above the text line of older meters. Scripts read the values as texts (ISML). Main thread only.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>

constexpr int SML_LIST_ENTRIES = 32;
constexpr int SML_STATUS_CHARS = 128;
// Block modes read once more than this many bytes wait, at most SML_BLOCK_BYTES at a time.
constexpr int32_t SML_BLOCK_THRESHOLD = 249;
constexpr int32_t SML_BLOCK_BYTES = 2048;
constexpr int SML_WINDOW_BYTES = 28;

struct SML_MSG {
    uint32_t obj_name = 0; // the first four bytes of the OBIS code, the first byte highest
    double value = 0;      // scaled
};

extern int16_t sml;                         // the mode; 0 stopped
extern SML_MSG smlslist[SML_LIST_ENTRIES];
extern int32_t pow1, pow2, pow3;            // 1-0:1.8.0*255, 1-0:2.8.0*255, 1-0:16.7.0*255
extern double hagerdval;                    // the text line "1-0:2.8.1*255("
// Values taken behind an OBIS code in the scan and stream modes since program start (diagnostics).
extern uint64_t sml_values_taken;

// SML n: 0 stops (0); another mode starts or changes the mode when port 2 or the TCP link is open (0,
// else -1). Stored values stay.
int16_t sml_open(int16_t code);
void sml_close();
// One background pass in the current mode.
void sml_poll();
// The mode's handling of bytes that arrived (the poll, and tests): a whole block for modes 1 and 2, any
// run of stream bytes for modes 3 and above.
void sml_block(const uint8_t *bytes, int32_t count);
void sml_stream(const uint8_t *bytes, int32_t count);
// The text of ISML n for the selector n - 1.
QByteArray sml_dispatch(int32_t selector);

// The one entry for every caller that holds a received SML block (the service terminal, tools): the
// block is checked as a transport frame (escape start, end sequence, CRC) and, when whole, every list
// entry of its get-list responses is printed through print, one line
// "%02x%02x%02x%02x%02x%02x : %f\n" with the six bytes of the OBIS code and the scaled value, then "\n\n".
// Gives the number of entries printed, or -1 when the block is not a whole, intact frame (nothing printed).
int sml_parse(const uint8_t *buffer, int32_t count, const std::function<void(const QByteArray &)> &print);

// The payload of the first whole transport frame in bytes (between the start and end escape sequences,
// escaped escape sequences undone), or an empty array when the frame is cut short, damaged or absent.
QByteArray sml_frame_payload(const uint8_t *bytes, int32_t count);
// The CRC of the transport frame (CRC-16/X-25).
uint16_t sml_crc16(const uint8_t *bytes, int32_t count);

// Program-start state (tests).
void reset_sml();
