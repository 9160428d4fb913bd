// The seams of the service terminal: the port it talks to the recorder on, the clock and sleeper its
// waits use, the screen it prints into and the configuration values it reads and replaces. The terminal
// logic works only through these, so tests and the headless termrun drive it without widgets, and the
// window of the workbench is a thin view over the same logic.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace rtools {

// Port 1 as the terminal uses it.
class TerminalPort {
public:
    virtual ~TerminalPort() = default;
    // Opens port 1 by name (an open port is kept); false when it could not be opened.
    virtual bool open(const QString &name) = 0;
    virtual void close() = 0;
    virtual void setBaud(int index) = 0;
    // Bytes waiting; 0 when closed.
    virtual int32_t waiting() = 0;
    // Reads up to count bytes that are waiting; the number read (0 or -1 on failure).
    virtual int32_t read(uint8_t *buf, int32_t count) = 0;
    virtual void write(const QByteArray &bytes) = 0;
    // Discards everything waiting.
    virtual void skip() = 0;
    // The recorder's identification with (re)opening port 1 by its configured name: 0 when a recorder of
    // the family answered.
    virtual int32_t identify() = 0;
    // Writes the clock line with the host's time.
    virtual void setClock() = 0;
    // The recorder's end of the open port has gone (a TCP link closed by the recorder, a device
    // unplugged) and nothing it sent is left to read; false while it is there or the port is closed.
    virtual bool gone() { return false; }
    // A running script holds port 1 (its frames and commands must not be taken or interleaved).
    virtual bool heldByRun() { return false; }
    // The port the running script talks to the recorder on (the one it named, else port 1 as chosen);
    // empty when not known.
    virtual QString runPort() { return QString(); }
};

// Time for the terminal's waits: a monotonic clock and sleeps.
class TerminalClock {
public:
    virtual ~TerminalClock() = default;
    virtual double nowUs() = 0;
    // Sleeps until the monotonic time reaches us (returns at once when it has passed).
    virtual void sleepUntilUs(double us) = 0;
    double nowMs() { return nowUs() / 1000.0; }
    void sleepMs(double ms) { sleepUntilUs(nowUs() + ms * 1000.0); }
};

// Where the terminal's text goes, and what the window around it does for the commands.
class TerminalView {
public:
    virtual ~TerminalView() = default;
    // Appends text at the end of the screen (already decoded).
    virtual void append(const QString &text) = 0;
    // Replaces the whole screen text.
    virtual void setText(const QString &text) = 0;
    virtual qsizetype length() const = 0;
    // Draws the window now (long commands call it between their steps).
    virtual void redraw() {}
    // Closes the window ("#").
    virtual void closeWindow() {}
    // The mode matrix shows direct mode (".").
    virtual void showDirectMode() {}
    // True when the user asked to stop a long wait.
    virtual bool cancelRequested() { return false; }
    // The console pauses while a run holds port 1, and goes on after it (the window may say so beside
    // the screen's line).
    virtual void showPaused(bool) {}
};

// The configuration values the terminal reads and replaces.
class TerminalConfig {
public:
    virtual ~TerminalConfig() = default;
    virtual QString progpath() const = 0;
    virtual void setProgpath(const QString &path) = 0;
    virtual QString progpath1() const = 0;
    virtual void setProgpath1(const QString &path) = 0;
    // Writes the preferences file (`savecfg`).
    virtual void save() = 0;
    // Rescans and gives the serial port names.
    virtual QStringList refreshSerialList() = 0;
    // The configured name and baud index of port 1.
    virtual QString sport1() const = 0;
    virtual int maxbaud() const = 0;
};

// Port 1 of the port layer, the monotonic clock of the process.
TerminalPort &port1();
TerminalClock &systemClock();

} // namespace rtools
