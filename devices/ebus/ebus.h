// The eBUS listener: listens passively to a heating bus on port 2 (a serial device or the TCP link),
// cuts the byte stream into telegrams at the SYN byte 0xAA, checks each telegram's CRC, removes the
// escapes and decodes a few telegrams of a heating system into temperatures and states that scripts read
// as texts (EBS). It never sends. Main thread only, inside the background pass.
#pragma once

#include <cstdint>
#include <QByteArray>

constexpr uint8_t EBUS_SYN = 0xAA;
constexpr uint8_t EBUS_ESC = 0xA9;
constexpr int EBUS_BUFFER_BYTES = 100;
constexpr int EBUS_COPY_MAX = 50;
constexpr int EBUS_STATUS_CHARS = 128;

enum e_status : uint8_t { OFF = 0, ON = 1 };

// The decoded values; they keep their last values across stops, starts and runs.
extern int8_t Aussensensor;
extern uint8_t Warmwasser, Heizkessel, Kollektor, Solarspeicher, Ruecklauf, Raumtemperatur;
extern uint8_t Brenner, Solarpumpe;
extern e_status brenner, wasser;
extern int16_t ebus; // listening
// Telegrams decoded and telegrams dropped (length or CRC error) since program start (diagnostics).
extern uint64_t ebus_telegrams, ebus_dropped;

// The bus CRC (polynomial 0x9B, most significant bit first, start 0) of count bytes.
uint8_t ebus_crc(const uint8_t *bytes, int count);

// EBUS n: 0 starts listening when port 2 or the TCP link is open (0, else -1); any other code stops (0).
int16_t ebus_open(int16_t code);
void ebus_close();
// One background pass: everything that waits on port 2 goes through ebus_feed.
void ebus_poll();
// The bytes of the bus as they arrive (the poll's reads, and tests).
void ebus_feed(const uint8_t *bytes, int count);
// The text of EBS n for the selector n - 1.
QByteArray ebus_dispatch(int32_t selector);

// Program-start state (tests).
void reset_ebus();
