// What the array, timer, message and run-setting statements ask of the other subsystems beyond the run's
// own services (services.h): the shell's dialogs, the screens, the recorder, the device links and the
// sound layer. The engine calls only this
// thin interface; the application installs the real one at start-up, tests install a fake. The base class
// is the headless answer: dialogs are dismissed at once, devices are absent, sounds go to the platform.
#pragma once

#include <QString>

#include <cstdint>

struct ABUFF;

// The program's version number when the application gives none (REQUIRE compares against it).
constexpr double APP_VERSION_NUMBER = 1.0;

class StatementServices {
public:
    virtual ~StatementServices() = default;

    // ---- Shell ----
    // The program's version number (the bundle version as a number).
    virtual double appVersion();
    // The help window, modal until the user closes it. source is the script's text itself when it begins
    // with "!" (literal true), otherwise the path of a text or rich-text file; x, y (screen), w, h and
    // the font size all 0 = the dialog's own layout.
    virtual void showHelp(const QString &source, bool literal, int x, int y, int w, int h, int size);
    // The subject-data dialog, modal; with config 0 only the identifier is editable. OK writes userinfo.
    virtual void runUserData(uint8_t config);

    // ---- Screens ----
    // Window 2 to the back and window 1 to the front, before a message alert.
    virtual void orderWindowsForMessage() {}
    // Option k of script control c.
    virtual void setControlOptions(int16_t c, int16_t k, const QString &title, double x, double y);
    // A point of the current view's window (x, y from its bottom) in screen coordinates.
    virtual void viewToScreen(double x, double y, int &sx, int &sy);

    // ---- Recorder ----
    // Online channel ch gets the external value v.
    virtual void setChannelExternalValue(uint16_t ch, double v);
    // Up to SIZE samples of channel ch of the loaded recording from offset on; 0 or -1.
    virtual int16_t loadZddChan(uint16_t ch, uint32_t offset, ABUFF &a);
    // Uploads a definition file; 0 or -1.
    virtual int32_t sendDefFile(const QString &path, int32_t flags);
    // The handshake lines of port 2 (the bit-bang outputs are the recorder service's bitbang).
    virtual void shand2(int32_t flags);

    // ---- Sound layer ----
    // A named system sound by code (-16 .. -1; any other code "Frog").
    virtual void playSoundIndex(int16_t code, double volume);
    // A sound file in slot 1 .. 32; 0 or -1.
    virtual int32_t playSoundFile(const QString &path, int16_t slot, double volume);
    // BEEP: "Frog" once.
    virtual void beep();

    // ---- Device links ----
    // The value block of the eye-tracker mailbox (1040 doubles), or none.
    virtual double *ipcValueBlock();
    // The operating system opens f with the parameters p, no window shown; nothing is reported. The
    // parameters go to the program as its arguments, never through a shell.
    virtual void shExecute(const QString &f, const QString &p);
};

// The installed services; the headless base until the application installs its own.
StatementServices &statement_services();
// Installs s (not owned; nullptr goes back to the headless base).
void install_statement_services(StatementServices *s);

// The named system sound of a PlaySoundA code.
QString system_sound_name(int16_t code);
