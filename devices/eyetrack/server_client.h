// The eye-tracker server client: a local eye-tracker server program ("EyeTribe.exe") reached over the TCP
// link at 127.0.0.1:6555, in the server's JSON requests and replies. Scripts call EYETRACK with a command
// and up to three numbers; the background pass (full and reduced) sends the heartbeat and decodes the
// replies into the records below; commands copy the records into script arrays and write a gaze log.
#pragma once

#include <QByteArray>

#include <cstdint>

class TCL_EXECUTE;

constexpr const char *EYETRACKER_SERVER_PROCESS = "EyeTribe.exe";
constexpr const char *EYETRACKER_SERVER_ADDRESS = "127.0.0.1";
constexpr int32_t EYETRACKER_SERVER_PORT = 6555;
constexpr int ET_STREAM_BYTES = 8192;
constexpr int ET_TIMESTAMP_CHARS = 64;
constexpr int ET_CALIB_POINTS = 16;

struct ET_CMD {
    int16_t category = 0, request = 0, statuscode = 0;
    bool push = false;
    double heartbeatinterval = 0;
    int32_t version = 0, trackerstate = 0, framerate = 0;
    bool iscalibrated = false, iscalibrating = false;
};

struct GAZEDATA {
    char timestamp[ET_TIMESTAMP_CHARS] = {};
    int32_t time = 0;
    bool fix = false;
    uint32_t state = 0;
    int16_t raw_x = 0, raw_y = 0, avg_x = 0, avg_y = 0;
    int16_t l_raw_x = 0, l_raw_y = 0, l_avg_x = 0, l_avg_y = 0;
    float l_psize = 0, l_pc_x = 0, l_pc_y = 0;
    int16_t r_raw_x = 0, r_raw_y = 0, r_avg_x = 0, r_avg_y = 0;
    float r_psize = 0, r_pc_x = 0, r_pc_y = 0;
};

struct Screen {
    int32_t screenindex = 0, screenresw = 0, screenresh = 0;
    float screenpsyw = 0, screenpsyh = 0;
};

struct CALIBPOINTS {
    int16_t state = 0;
    float cp_x = 0, cp_y = 0, mecp_x = 0, mecp_y = 0, acd_ad = 0, acd_adl = 0, acd_adr = 0;
    float mepix_mep = 0, mepix_mepl = 0, mepix_mepr = 0, asdp_asd = 0, asdp_asdl = 0, asdp_asdr = 0;
};

struct CALIBRESULT {
    bool result = false;
    float deg = 0, degl = 0, degr = 0, num = 0;
    CALIBPOINTS calibpoints[ET_CALIB_POINTS];
};

extern ET_CMD etcmd;
extern GAZEDATA gazedata;
extern Screen screen;
extern CALIBRESULT calibresult;
extern bool eyetrackerup;

class Eyetracker {
public:
    // One command (0 to 15) with its numbers; its result.
    static int32_t EytrackerCmd(TCL_EXECUTE &ex, int32_t cmd, int32_t opt, int32_t sbn2, int32_t sbn3);
};

// One poll (full and reduced background pass).
void EyeTrackerPoll();
// Decodes one reply line into the records; true when it carried a frame.
bool DecodeJSON(const QByteArray &line);
// Whether a process of the given name runs (kernel process names, compared exactly); true when the process
// list cannot be read.
bool process_running(const char *name);

// Program-start state (tests).
void reset_server_client();
