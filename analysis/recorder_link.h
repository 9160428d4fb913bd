// What the analysis routines use of the recorder interface, in one place: the statistics record of the
// online channels and the script slots (`chandata`), the online channel tables (`numchans`, `chnum`,
// `PHYSNUM`, and `SCALE`/`FIRFLG` of each channel's parameters), the channels of the loaded recording
// (`chpar`, `cchanum`, the file they lie in) and the recorder's full statistics reset.
//
// The notes are the recorder's own (ENOTES), and so is `chandata`. online() is a copy of the online engine's
// channel tables, taken again whenever the engine set its channels up anew (a definition load, an online
// start); until then it stays as it is, so tests may fill it. recording() is a copy of the recorder's
// loaded recording, taken anew at every call while the recorder has a recording loaded (or had one since
// the last reset), so every statement reads the recording loaded last; while the recorder has none
// loaded, tests may fill it directly. The engine's storage step calls DoFIR (fir.h) for a channel whose FIRFLG is set.
#pragma once

#include "engine/string_functions.h" // NumberForm: the number form of the statistics texts
#include "recorder/online/online_engine.h" // chandata: the online record
#include "recorder/files/zdd_format.h"        // ENOTES: a note of the loaded recording

#include <QByteArray>
#include <QString>

#include <cstdint>

constexpr int NUM_CHANNEL_SLOTS = 40; // entries 0 .. 39: online channels; 40 .. 79: script slots 1 .. 40
constexpr int NUM_RECORDER_CHANNELS = 80;

// The running statistics of the online channels and of the script slots: the online engine's record
// (`chandata`, recorder/online/online_engine.h).



namespace recorder_link {

// The online channels of the loaded definition.
struct OnlineChannels {
    int numchans = 0;                          // number of online channels
    uint8_t chnum[NUM_RECORDER_CHANNELS] = {}; // physical channel of online channel n at [n - 1]
    uint8_t PHYSNUM[NUM_RECORDER_CHANNELS] = {}; // physical channel of relative channel n at [n - 1]
    // By physical channel: the channel's parameters as the statistics read them.
    double SCALE[NUM_RECORDER_CHANNELS] = {};    // factor of the statistics getters (0 counts as 1 online)
    double SCLFAC[NUM_RECORDER_CHANNELS] = {};   // factor of the raw extremes (MAX, MIN)
    uint16_t FIRFLG[NUM_RECORDER_CHANNELS] = {}; // bit k - 1: online FIR filter k attached
};

// One channel of the loaded recording (the fields of its parameter record the analysis reads).
struct RecordedChannel {
    QByteArray CHN_UNIT;     // up to 4 characters
    uint8_t CHN_SIZE = 0;    // bits 0-1: 0 byte samples, otherwise words
    double CP_SHERTZ = 0;    // storage rate in Hz
    uint32_t CP_CHALEN = 0;  // channel length in bytes
    uint16_t CP_SDOFFS = 0;  // offset subtracted from the raw word
    float CP_YFLOUT = 1;     // units per bit
    uint32_t CP_FILOFF = 0;  // where the channel's data begin, behind the header
};

// The loaded recording.
struct LoadedRecording {
    bool loadflag = false;   // a recording is loaded
    QString zddpath;         // its file
    uint32_t hdlen = 0;      // header length in bytes
    int16_t cchanum = 0;     // number of channels
    RecordedChannel chpar[NUM_RECORDER_CHANNELS]; // channel c at [c - 1]
};

OnlineChannels &online();
LoadedRecording &recording();

// Clears statistics entry e (0 .. 79): sums, counts and ring words 0, MAX -1, MIN 32767, DMAX -999999 and
// DMIN 999999; MEDIAN keeps its value.
void clear_stat_entry(int e);
// The recorder's statistics reset: mode 2 clears the statistics entries only; any other mode also detaches
// every channel's online FIR filters.
void ResetStats(int n, int mode);

// Samples of recorded channel c in ms milliseconds: ms * CP_SHERTZ / 1000 (0 for c outside 1 .. 80).
double GetCHannelSR(int16_t c, double ms);
// Fills `size` elements with the scaled samples of recorded channel c from sample `offset` on; elements
// past the channel's end stay as they are (the caller hands zeroed storage). -1 when no recording is
// loaded, the channel does not exist or its file cannot be read.
int32_t LoadZDDChan(int16_t c, uint32_t offset, double *data, uint32_t size);
// Reads recorded channel c whole: (big-endian word - CP_SDOFFS) as a signed 16-bit number times CP_YFLOUT
// for each of its CP_CHALEN / 2 samples. False when the file cannot be opened or read.
bool read_recorded_channel(int16_t c, uint32_t first, uint32_t count, double *out);

// The recorder's integer square root: the largest r with r * r <= x; 0 for x of 0 or less.
int32_t isqrt(int32_t x);

// recording() becomes a copy of the recorder's loaded recording (loadflag, zddpath, hdlen, cchanum, chpar);
// from then on recording() follows the recorder.
void sync_loaded_recording();

// Puts the tables back to their program-start state (tests).
void reset();

} // namespace recorder_link
