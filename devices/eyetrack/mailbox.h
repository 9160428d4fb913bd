// The eye-tracker mailbox and gaze link. Scripts do not call the eye-tracker kit: they write a command
// number into a mailbox of numbers (a script array defined with flag 128 lies on it) and a text, and every
// full background pass carries the command out (tobii_server) and writes the result back. Once gaze data
// is subscribed, the kit calls xgaze_data_callback on its own thread for every sample, which writes the
// sample into the mailbox and an optional tab-separated gaze log.
#pragma once

#include "devices/eyetrack/tobii_kit.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class TCL_EXECUTE;

constexpr int IPC_VALUES = 1040;
constexpr int IPC_STRING_BYTES = 512;

struct IPC {
    double array_data[IPC_VALUES];
    char string[IPC_STRING_BYTES];
    uint32_t flags;
};

extern IPC xipc_mem;
extern IPC *ipc_mem; // none until the first poll
// The decimal option of the gaze logs (0 writes a decimal comma); shared with the server client's log.
extern uint8_t flt_komma;

// 1: the numbers, 2: the text; any other selector binds ipc_mem and gives none.
void *Get_IPC_Memory(uint16_t selector);
void Return_IPC_Memory();
// SHMEM op, n: 1 copies string variable n into the mailbox text, 2 the text into the variable.
void CopySharedMem(TCL_EXECUTE &ex, int32_t op, int32_t n);
// One mailbox poll (the full background pass).
void tobii_server();
// The kit's gaze callback (the kit's thread).
void xgaze_data_callback(TobiiResearchGazeData *gaze_data, void *user_data);
// One real number by a format of one conversion, always with a decimal point, then the first "." made a
// "," when flt_komma is 0.
QByteArray PutFloatKomma(const char *format, double v);

// Binds the kit by name when it is there (run start); a kit bound before stays bound.
void load_tobii_kit();

// Program-start state (tests): the subscription ended, the log closed, the mailbox zeroed.
void reset_mailbox();
