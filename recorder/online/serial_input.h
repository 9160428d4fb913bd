// Serial-input channels: a definition channel whose values come from a sensor on a second serial port of
// the host (pulse oximeters, a multi-parameter monitor, a data logger sending hexadecimal words, a GPS
// receiver). Its initialiser opens that port; its handler drains the port at the channel's place in
// every frame, decodes the bytes by the protocol in bits 4-6 of CHN_FLTMSK and outputs one slot value
// per output step.
#pragma once

#include "platform/ports/ports.h"
#include "recorder/topt_zd.h"

#include <cstdint>

constexpr int NONIN_SLOTS = 16;
constexpr int XSINP_SLOTS = 5;
constexpr int GPS_BYTES = 75;

extern PortHandle sin_fp;                 // the serial-input port; none while closed
extern uint16_t noninbuff[NONIN_SLOTS];   // value slots of the decoders
extern uint16_t xsinpbuff1[XSINP_SLOTS];  // value slots of the framed-word protocol
extern uint16_t sinpbuff1[XSINP_SLOTS];   // value slots of protocol 1
extern uint8_t nonincnt, noninfrm, xsinput, decode_gps;
extern char GPS_GPGGA[GPS_BYTES + 1];

// Initialiser and handler of the serial-input kind.
void iser_inp(CHANPAR &cp);
void ser_inp(uint16_t x, CHANPAR &cp);
// Drains the serial-input port through the decoder of protocol (fltmsk >> 4) & 7.
int GetSO2(uint8_t fltmsk);
// One byte through the decoder of the protocol (tests feed bytes here directly).
void decode_byte(uint8_t fltmsk, uint8_t b);
// One unstuffed monitor frame, and one logger word.
void DecodeMCC(uint8_t *frame, int len);
void decode_urb(uint16_t w);
// Closes the serial-input port and clears the decoders (program start, tests).
void reset_serial_input();
