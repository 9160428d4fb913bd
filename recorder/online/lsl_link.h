// The Lab Streaming Layer link: the online channels published as a stream (an outlet made at the online
// start, one sample per frame), and samples of another stream read into a script array (an inlet). The
// library is not linked: it is loaded at run time by its name in the platform's shared-object form
// ("liblsl32.so", found through the library search path); when it or one of its functions is missing
// the print window says so and the feature stays off.
#pragma once

#include <QString>

#include <cstdint>

// The library's file name as it is loaded.
extern const char *const LSL_LIBRARY;
// Waits of the library that last until the stream or the sample comes are made of rounds of this many
// seconds: between two rounds the stop chord is asked, which ends the wait and the run.
constexpr double LSL_WAIT_ROUND_SECONDS = 0.1;

// Loads the library and binds its 13 functions: 1 loaded; 0 not (the print window says so).
int InitLSL_WIN();
// The inlet commands by the lowest set bit of cmd: 1 publish (nothing now), 2 open the stream named name,
// 4 close, 8 pull one sample into script array abn. 0 done; -1, -2, -3 failures. Open and pull wait until
// the stream or the sample comes; the stop chord ends the wait (the run ends with the stop error, and the
// command gives the failure of the step it was waiting in).
int LSL_CMD(uint16_t cmd, int16_t abn, const QString &name);

// The online outlet: made at the online start, fed per frame (words in list order), destroyed at the stop.
void lsl_create_outlet_for_online();
void lsl_push_frame(const uint16_t *words, int n);
void lsl_destroy_online_outlet();
// Forgets the inlet and the outlet (program start, tests); the library stays loaded.
void reset_lsl();
