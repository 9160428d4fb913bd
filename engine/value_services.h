// What the numeric value functions read from the parts of the program that lie outside the evaluator
// and that the run services (services.h) do not offer: the recorder and its files, the screens, the
// devices, and the interpreter's input, dialog, clock and random-number parts. Each
// subsystem installs its implementation at start-up; until it does, every value is 0 (the base class
// answers 0 for everything).
#pragma once

#include <QString>

#include <cstdint>

class TCL_EXECUTE;

class ValueServices {
public:
    virtual ~ValueServices() = default;

    // ---- Interpreter parts: input, dialogs, files, clock ----
    virtual int32_t GetKey(TCL_EXECUTE &) { return 0; }
    // what: 0 the buttons, 1 the x and 2 the y position in the script screen.
    virtual int32_t GetMouse(TCL_EXECUTE &, int16_t) { return 0; }
    virtual uint32_t GetCntrlKeys(TCL_EXECUTE &) { return 0; }
    virtual int8_t Ask(TCL_EXECUTE &, const QString &) { return 0; }
    // Whether the file named as the script names it exists (the script path rule applies).
    virtual int8_t ChkFile(TCL_EXECUTE &, const QString &) { return 0; }
    // The numeric input dialog at (x, y) with a label and a default; its value.
    virtual double NumberDialog(TCL_EXECUTE &, const QString &, double, double, double d) { return d; }
    // Waits for a script control to report; its number, or 0.
    virtual uint16_t WaitControls(TCL_EXECUTE &) { return 0; }
    // The clock's end field.
    virtual int16_t ClockEnd(TCL_EXECUTE &) { return 0; }

    // ---- Recorder: online channels and their statistics ----
    enum class ChanStat { NUM, MAX, MIN, PMAX, PMIN, SCLFAC, DNUM, DMAX, DMIN, PDMAX, PDMIN };
    // One field of the online channel state at table index 0 to 79 (the caller checks the index).
    virtual double chanStat(ChanStat, int) { return 0; }
    virtual double GetChan(int16_t) { return 0; }
    virtual int32_t GetChPars(int16_t, int16_t) { return 0; }
    virtual int32_t GetChannelIndex(const QString &) { return 0; }
    virtual int32_t recstatus() { return 0; }
    virtual int16_t zddstat() { return 0; }
    virtual int32_t Aind(int16_t, double, int32_t) { return 0; }
    virtual int32_t tboxget(int16_t, int16_t) { return 0; }

    // ---- Recorder: the loaded recording file ----
    virtual int16_t cchanum() { return 0; }
    virtual double GetZDDGF() { return 0; }
    virtual uint32_t GetZDDVers() { return 0; }
    virtual int32_t absmst() { return 0; }
    virtual uint32_t stopms() { return 0; }
    virtual double GetZDDSr(int16_t) { return 0; }
    virtual double GetZDDOF(int16_t) { return 0; }
    virtual double GetZDDMF(int16_t) { return 0; }
    virtual double GetZDDDF(int16_t) { return 0; }
    virtual double GetZDDVAL(int16_t, double) { return 0; }
    virtual int32_t GetZDDNum(const QString &) { return 0; }
    virtual double GetCHannelSR(int16_t, double) { return 0; }
    virtual double GetCHannelMS(int16_t, double) { return 0; }

    // ---- Recorder: serial port 2 ----
    virtual int32_t ChkSPort(const QString &) { return 0; }
    virtual int32_t ChkSPortO(const QString &, int16_t) { return 0; }
    virtual int32_t sget2() { return 0; }
    virtual int32_t savb2() { return 0; }
    virtual int32_t getshand2() { return 0; }

    // ---- Screens: graphs, sprites, movies, controls (of the interpreter's current view) ----
    // type: 0 end flag, 1 offset, 2 x position, 3 last y, 4 scale top, 5 flags, 6 first viewer channel.
    virtual double GetGPars(TCL_EXECUTE &, int16_t, int16_t) { return 0; }
    virtual double ScreenX(TCL_EXECUTE &, double) { return 0; }  // SCRNXP
    virtual double ScreenY(TCL_EXECUTE &, double) { return 0; }  // SCRNYP
    virtual double GetSprite(TCL_EXECUTE &, int16_t, double, double) { return 0; }
    virtual double GMovieMilliseconds(TCL_EXECUTE &, int16_t) { return 0; }
    virtual double GMovieTMilliseconds(TCL_EXECUTE &, int16_t) { return 0; }
    virtual double MovieAudioLevel(TCL_EXECUTE &, int16_t) { return 0; }
    virtual uint32_t control_ref(TCL_EXECUTE &) { return 0; }
    virtual int32_t controlCount(TCL_EXECUTE &) { return 0; }
    virtual int16_t UserResponse() { return 0; }

    // ---- Devices ----
    // Reads joystick 1 (upd_joy) and gives axis 0 x, 1 y, 2 z or 3 the buttons.
    virtual int32_t joystick(int) { return 0; }
    virtual int32_t udp_getlen() { return 0; }
    virtual int32_t tcp_getlen(int) { return 0; }
    virtual int8_t IsPlaying() { return 0; } // the generated or recorded sound stream
};

// The installed services; the base class until a subsystem installs its own.
ValueServices &valueServices();
// Installs s (none: back to the base class). The caller keeps s alive while it is installed.
void setValueServices(ValueServices *s);
