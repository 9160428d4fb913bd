// The service terminal's logic: the screen it prints into, the receive task that shows what the recorder
// sends, the typing rule that finishes a line, the reply collection of the long commands and the command
// interpreter (terminal_commands.cpp) that carries a line out locally or passes it to the recorder. The
// firmware image builder, the bootloader update, the DFU programmer and the USB lists print into the
// terminal loaded last (`twc`) through `myprintf`.
#pragma once

#include "recorder/tools/terminal_io.h"

#include <QString>

#include <cstdint>

namespace rtools {

class Terminal;

// Process-wide state of the terminal, one set for the program.
extern Terminal *twc;       // the terminal that receives all printed output
extern bool istcp;          // port 1 was opened as a TCP connection
extern int32_t tcount;      // receive ticks since the last received data in command mode
extern QString lastline;    // the last command line longer than one character
extern int16_t typflg;      // AVR32 CPU of the DFU programmer: 0 AT32UC3B1128, 1 AT32UC3B0256
extern QString ufpath;      // the hex file path of the convert-and-update command (at most 255 bytes)
constexpr int UFPATH_MAX = 255;
// Files the terminal could not write whole since the program started (an image, a hex file's copy, a
// flash file received); each was told on the screen and the file there kept. termrun exits non-zero on
// any.
extern int unwrittenFiles;

// Prints into the screen of `twc`; nothing when no terminal is up.
void myprintf(const QString &text);
void myprintf(const char *text);

class Terminal {
public:
    Terminal(TerminalPort &port, TerminalClock &clock, TerminalView &view, TerminalConfig &config);
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // The set-up of a newly loaded window: command mode, "C: ", the port list, port 1 opened by its
    // configured name (or the name given) and set to its baud index; becomes `twc`.
    void setUp();
    void setUp(const QString &portName);
    // Stops being the output device; closes port 1 (the window is closing), unless a run holds it.
    void shutDown();

    // One tick of the receive task (every 50 ms); true when data arrived. While a running script holds
    // port 1 the console is paused: the tick neither reads nor writes the port, typed lines, direct-mode
    // text and the buttons send nothing (each refusal told), and the screen says so once; when the run
    // has ended, port 1 is opened again by the console's name and the screen says the console goes on.
    bool receiveTick();
    bool paused() const { return paused_; }
    // A finished line in command mode: the text of the line that holds the cursor (its own line break
    // included when it has one); the prompt is removed, a line break appended to the screen, the line
    // remembered and interpreted.
    void finishLine(const QString &lineText);
    // Direct mode: typed text goes to the recorder (a text beginning with a line break as one CR).
    void typeDirect(const QString &text);
    // The interpreter of one command line (prompt removed).
    void CheckLine(QString line);

    // Collects a reply of at most count bytes until ms milliseconds pass without data (or 256 bytes).
    QByteArray GetSerString(int ms, int count);
    // Resolves a file name against the default path.
    QString mcnvpath(const QString &name) const;
    // The n-th blank-separated word of a line (empty when missing).
    static QString Get2Element(const QString &line, int n);

    // The window's buttons and switches.
    void clrscreen();
    void modeswitch(int mode);
    void fixbaud115();
    void sendesc();
    int mode() const { return tmode; }
    bool hexMode() const { return hmode; }
    bool sevenBitMode() const { return bit7mode; }
    void setHexMode(bool on) { hmode = on; }
    void setSevenBitMode(bool on) { bit7mode = on; }

    // Output into the screen.
    void PutStr(const QString &text);
    void sPutStr(const QString &text) { PutStr(text); }

    TerminalPort &port() { return port_; }
    TerminalClock &clock() { return clock_; }
    TerminalView &view() { return view_; }
    TerminalConfig &config() { return config_; }

private:
    // Asks the recorder for a flash file and writes it into the default path; a file that cannot be
    // written is told on the screen and counted in unwrittenFiles.
    void flashRead(const QString &name);
    void flashWrite(const QString &name);
    void listDirectory(const QString &match);
    void changePath(const QString &text);
    void hexPath(const QString &text);
    void dfu(const QString &rest);
    bool dump(const QString &line);
    void send(const QByteArray &bytes) { port_.write(bytes); }
    void send(const QString &text) { port_.write(text.toUtf8()); }
    // Says on the screen, once after each finished line, that the recorder has gone, where it has; true
    // when it did.
    bool tellIfGone();
    // Whether a run holds port 1 now; the pause and the going on are told as they begin. True while
    // paused.
    bool pausedForRun();
    // A refused action while paused: told on the screen.
    void tellPaused(const QString &what);
    // Which recorder the run talks to: as the pause begins (pauseBegins), and again when the run's port
    // has changed since.
    void tellRunPort(bool pauseBegins);

    TerminalPort &port_;
    TerminalClock &clock_;
    TerminalView &view_;
    TerminalConfig &config_;
    int16_t tmode = 0;
    bool hmode = false;
    bool bit7mode = false;
    bool goneTold = false;  // the recorder's going has been told since the last finished line
    bool linkLost = false;  // the recorder went and the console let its port go
    QString toldRunPort;    // the run's port as the pause last told it
    QString portName;       // port 1 as the console opened it, to open it again after a run
    bool paused_ = false;   // a run holds port 1
    bool typingTold = false; // direct-mode typing refused during this pause has been told
};

// The help texts, each entry one line with its line break.
extern const char *const help[];
extern const char *const phelp[];

} // namespace rtools
