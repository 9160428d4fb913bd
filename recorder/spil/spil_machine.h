// The SPIL machine: runs the byte code of a compiled SPIL program on the host, so that an online channel
// whose preprocessing is a SPIL program slot is computed as the recorder would compute it. ini_urts starts
// a slot's program for a channel and runs its initialisation part once; the channel handlers
// smp_uspil1..4 run its real-time part for every input word and hand the channel to the sample store
// when the pass produced a result.
//
// Every access is checked: memory operands against the channel's memory block (the program's memory
// need), code reads against the slot's program, channel numbers against the definition. An access out of
// range ends the pass without storing anything.
#pragma once

#include "recorder/topt_zd.h"

#include <cstdint>

namespace spil {

// The special variables of the recorder firmware (read by SPZVARW, written through SPZVARWP).
constexpr int NUM_SPECIALS = 67;
extern uint16_t specials[NUM_SPECIALS];
// rspike of the online acquisition (read by RSPIKE).
extern uint16_t rspike;
// The no-store marker of the online reset: the handler of slot number spezspil stores nothing.
extern int16_t spezspil;
// Serial output of the recorder switched on (SERIO 3/4) and its last byte (SERIO 5).
extern uint8_t spil_sio;

// sintab: one period of a sine in 180 steps of 2 degrees, centred on 128 with amplitude 127.
extern const uint8_t sintab[180];

// Where the handlers store a result: the sample store of the online acquisition. Until it is set,
// results are dropped.
using SampleStore = void (*)(CHANPAR &cp);
void set_sample_store(SampleStore store);

// Starts the program of slot 0..3 (larger means 3) for the channel: its memory is cp.CHN_BUFF with
// poolSize bytes available. Returns the memory need, or 0 when the image has no "US" mark, its lengths
// reach past the image, the slot is empty or too short, the memory does not fit the pool, or the
// initialisation part ended abnormally; the slot then has no handler.
int ini_urts(int poolSize, CHANPAR &cp, int channel, int slot);
// Clears the print queues and the radio-link state (nothing is kept of either on the host).
void ini_urts_glob();
// One pass of the slot's code from position pc of spilbuff: the position after the RTS_END that ended
// it, or -1 when RTS_TSTSTO ended it or it was ended by an access out of range.
int us_vm(int pc, CHANPAR &cp, int slot);
// Whether the last pass produced a value to store.
bool pass_result();

// The channel handlers of slots 0..3.
void smp_uspil1(uint16_t v, CHANPAR &cp);
void smp_uspil2(uint16_t v, CHANPAR &cp);
void smp_uspil3(uint16_t v, CHANPAR &cp);
void smp_uspil4(uint16_t v, CHANPAR &cp);

// Back to the start state: no slot started, the random generator at 0, the special variables 0.
void reset_machine();

} // namespace spil
