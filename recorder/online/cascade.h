// A cascade of recorders: up to 16 recorders, each on its own port, streaming one combined channel set.
// The script declares each recorder (CASCADE), then starts them together (START CONL); the online step
// then reads one frame from every recorder in turn.
#pragma once

#include "platform/ports/ports.h"

#include <QString>

#include <cstdint>

constexpr int MAX_CASCADE_DEVICES = 16;
constexpr int MAX_CASCADE_CHANNELS = 80;
constexpr int MAX_DEVICE_CHANNELS = 40;

struct DEVICE {
    QString PORT;
    int16_t BAUDRATE = 0;
    PortHandle DESC = nullptr;
    int16_t CHANS = 0;
    int16_t BYTESPS = 0;
    int16_t SRCCHANS[MAX_DEVICE_CHANNELS] = {};
    int16_t RDY = 0;
    int16_t VERSION = 0; // the recorder's own firmware version (its rate word depends on it)
};

struct CASCADE {
    int16_t COUNT = 0;
    int16_t TCHANS = 0;
    int16_t USE = 0;
    int16_t DSTCHANS[MAX_CASCADE_CHANNELS] = {};
    DEVICE DEV[MAX_CASCADE_DEVICES];
};
extern CASCADE cascade;

namespace ZDUtils {
// Maps the combined list (1-based definition channels) onto the channels and resets them.
void PrepCOnline(int n, const int16_t *list);
// Opens, identifies and starts every recorder of the cascade: 0; -1 when one does not answer or is of
// the wrong kind (every cascade port is closed again).
int32_t StartCOnline(int32_t unused);
// Closes every open cascade port.
void CloseCPorts();
} // namespace ZDUtils
// The online start of recorder k: 0; -1 without a loaded definition.
int32_t Start_COnline(int k);
// One cascade step (every recorder's next frame, once all of them hold one).
void OnlineCTask();
// The cascade's stop: a carriage return to every recorder, then its ports closed.
void stop_cascade();
void reset_cascade();
