// Two event devices on serial port 2: the trigger box (key and trigger events with millisecond time
// stamps, as short hexadecimal text messages) and the packet box (binary command and data packets into
// script arrays). Each has a background step that runs in every pass while it is enabled.
#pragma once

#include <cstdint>

struct TBOX {
    uint8_t TYPE;
    uint32_t MSTIMEon;
    uint32_t MSTIMEoff;
    uint16_t val1;
    uint16_t val2;
};
constexpr int NUM_TBOX_EVENTS = 32;
extern TBOX tbox[NUM_TBOX_EVENTS];

// Enables the trigger box: 0; 1 when port 2 is not open.
int installtbox();
void tboxhandler();
// Field k (1..5) of event n (0..31); 0 for anything else.
double tboxget(int16_t n, int16_t k);

// Enables the packet box on data array a, copy array c and raw array r (1-based; r optional), or
// disables it when a is 0.
void pbinit(int16_t a, int16_t c, int16_t r);
void pbhandler();

// The run ended: both boxes stop (their arrays go with the run).
void end_boxes();
void reset_boxes();
