// What the interpreter's run start, its end of run and the background pass call in the other subsystems.
// The engine is the lower library: each subsystem above it derives from its class here and installs its
// object at start-up. Until then the base classes stand in: every operation does nothing and reports
// "nothing there" (no sound playing, no movie, no LCD panel).
#pragma once

#include <cstdint>

class QObject;
class TCL_EXECUTE;

namespace services {

// Screens and graphs. The view arguments are screen views of the script screens (never nullptr).
class Screens {
public:
    virtual ~Screens() = default;
    // Background pass work of the screens, through the running interpreter.
    virtual void ShowClock(TCL_EXECUTE &) {}
    virtual void UpdateValues(TCL_EXECUTE &) {}
    virtual void UpdateGraph(TCL_EXECUTE &) {}
    // op 1 refresh rate, 3 wait for the vertical blank, 10 open and 11 close the display timing.
    virtual double getvbl(uint16_t /*op*/, uint16_t /*screen*/) { return 0; }
    virtual bool isMoviePlaying(QObject * /*view*/, uint16_t /*slot*/) { return false; }
    // End of run, on the current view.
    virtual void KillControls(QObject * /*view*/) {}
    virtual void StopGraph(QObject * /*view*/, int16_t /*slot*/) {}
    virtual void KillSprites(QObject * /*view*/) {}
    virtual void KillPicts(QObject * /*view*/) {}
    virtual void CloseOPenMovies(QObject * /*view*/) {}
    // Displays captured for full-screen use are handed back.
    virtual void releaseAllDisplays() {}
    // The script screen windows and their parts.
    virtual void releaseView(QObject * /*view*/) {}
    virtual void endModalSession(QObject * /*session*/) {}
    virtual void closeWindow(QObject * /*window*/) {}
    // A copy window: ordered out, its view taken out of it, closed.
    virtual void closeCopyWindow(QObject * /*window*/, QObject * /*view*/) {}
    virtual void FreeCHGBuff() {}
    virtual void showCursor() {}
};

// Recorder interface.
class Recorder {
public:
    virtual ~Recorder() = default;
    virtual void refreshSerialList() {}
    // Background pass: online acquisition, the trigger box (while tboxp is set), the packet decoder of
    // port 2 (while pbproc is set).
    virtual void OnlineTask() {}
    virtual void tboxhandler() {}
    virtual void pbhandler() {}
    virtual void CloseSports() {}
    virtual void CloseCPorts() {}
    virtual int bitbang(uint16_t /*command*/) { return -1; }
    // The sound slots 1..32: emptied at run start, stopped at its end, waited for by WAIT SOUND.
    virtual void clearSounds() {}
    virtual void stopSounds() {}
    virtual bool soundPlaying(int /*slot*/) { return false; }
};

// Device links and media.
class Devices {
public:
    virtual ~Devices() = default;
    virtual void ebus_poll() {}
    virtual void sml_poll() {}
    virtual void tobii_server() {}
    virtual void EyeTrackerPoll() {}
    virtual int LCD_Init() { return -1; }
    virtual void LCD_Exit() {}
    virtual void init_joysticks() {}
    virtual void InitCaptureEngine() {}
    virtual void ExitCaptureEngine() {}
    virtual void StopCapture() {}
    // Hands the eye-tracker mailbox back (also the storage of arrays that lie in it).
    virtual void Return_IPC_Memory() {}
    virtual int32_t EytrackerCmd(int32_t /*cmd*/, int32_t /*opt*/, int32_t /*sbn2*/, int32_t /*sbn3*/) { return 0; }
    virtual int PlayBeep(double /*frequency*/, double /*loudness*/, double /*waveform*/) { return 0; }
};

namespace detail {
extern Screens *screens;
extern Recorder *recorder;
extern Devices *devices;
} // namespace detail

inline Screens &screens() { return *detail::screens; }
inline Recorder &recorder() { return *detail::recorder; }
inline Devices &devices() { return *detail::devices; }

// Install a subsystem's object (not owned); nullptr puts the stand-in back.
void setScreens(Screens *s);
void setRecorder(Recorder *r);
void setDevices(Devices *d);

} // namespace services

// ---- Process-wide values of the recorder that the engine sets or tests ----
// Wall-clock fields, filled by TCL_EXECUTE::UpdateTime; rt_year is the year minus 2000.
extern uint8_t rt_hour, rt_mins, rt_secs, rt_day, rt_month, rt_year;
extern uint8_t numchans;  // online channel count; 0 at every run start
extern int16_t loadflag;  // a recording file is loaded; 0 at every run start
extern void *tboxp;       // the trigger box list; nullptr when inactive (every run start)
extern uint8_t pbproc;    // the packet decoder of port 2 runs
