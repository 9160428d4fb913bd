// The channel preprocessors of online acquisition: one kind per definition channel type (moving average,
// integrals, median, DC suppression, oversampling, difference high-pass, ECG heart rate, pulse wave,
// plain decimation, serial input, SPIL programs). Each kind has a state size, an initialiser that
// prepares the channel's state in cp.CHN_BUFF (provided zeroed by the engine) and a per-sample handler
// that ends in the sample store every CHN_STOVAL samples.
#pragma once

#include "recorder/online/online_engine.h"

#include <QString>

#include <cstdint>

struct HandlerKind {
    ChannelHandler handler = nullptr;
    // The state bytes the kind needs for the channel (before its initialiser runs); -1 when the channel's
    // parameters give no working handler (the reason in why).
    int (*stateBytes)(const CHANPAR &cp, QString &why) = nullptr;
    // Prepares the state in cp.CHN_BUFF (that many zeroed bytes).
    void (*init)(CHANPAR &cp) = nullptr;
};

// The kind of a channel type; the second channel set has no SPIL and no median kinds.
const HandlerKind &handler_kind(uint8_t type, bool secondSet);
// The channel's sample rate in Hz for the detectors: 1e9 / (CHN_SCNVAL * scanns), kept to 16 bits.
uint16_t detector_rate(const CHANPAR &cp);

// The handlers, for tests and benchmarks.
void smp_def(uint16_t x, CHANPAR &cp);
void smp_integ(uint16_t x, CHANPAR &cp);
void smp_integh(uint16_t x, CHANPAR &cp);
void smp_dlr(uint16_t x, CHANPAR &cp);
void smp_dcsupp(uint16_t x, CHANPAR &cp);
void smp_dcsuppma(uint16_t x, CHANPAR &cp);
void smp_overs(uint16_t x, CHANPAR &cp);
void smp_movav(uint16_t x, CHANPAR &cp);
void smp_hp(uint16_t x, CHANPAR &cp);
void smp_ecg(uint16_t x, CHANPAR &cp);
void smp_ppuls(uint16_t x, CHANPAR &cp);
