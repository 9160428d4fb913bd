// The port layer: bytes between the workbench and its devices. Port 1 speaks to the recorder, port 2 is
// the scripts' free serial port (and carries the serial-input device and the device links). A port is a
// serial device opened through termios, or the TCP link of the script sockets when its name is a TCP
// address; while that link is open every port operation goes to it. Main thread only; every wait here
// is bounded.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// The serial ports of the system as the last scan found them (scan_serial_ports). A run start only makes
// the list due for a new scan, which happens when the list is next read: listing the tty class folder
// costs more than the rest of a short script's run start, and most scripts never read the list.
// Reads see the same ports as a scan at the run start would have found (or any port plugged in since).
class SerialPortList {
public:
    // The list; scanned first when a scan is due.
    const QStringList &list() const;
    operator const QStringList &() const { return list(); }
    QStringList::const_iterator begin() const { return list().begin(); }
    QStringList::const_iterator end() const { return list().end(); }
    bool contains(const QString &port) const { return list().contains(port); }
    bool isEmpty() const { return list().isEmpty(); }
    qsizetype size() const { return list().size(); }
    // The list as scanned just now.
    SerialPortList &operator=(QStringList ports);
    void clear();
    // The next read scans again.
    void scanOnNextRead() { due_ = true; }

private:
    mutable QStringList ports_;
    mutable bool due_ = false;
};

// An open port: a serial device, or the TCP link (tcp set, no device).
struct SerialDevice {
    int fd = -1;
    bool tcp = false;
};
using PortHandle = SerialDevice *; // nullptr: closed

// The TCP port used for port names that denote a TCP address without a port of their own.
constexpr int32_t DEFAULT_TCP_PORT = 2000;
// Queue size, and the byte budget of the time-outs of a plain Serial_Read.
constexpr int SERIAL_READ_TOTAL_MS = 100;
constexpr int SERIAL_READ_PER_BYTE_MS = 50;
constexpr int NUM_BAUD_INDEXES = 9;

extern PortHandle spath1;    // port 1 (recorder)
extern PortHandle spath2;    // port 2
extern QString sport1;       // port 1 as the user chose it (the Port menu; kept in the preferences file)
extern QString sport2;       // port 2 device name as last opened by SOpen2
extern QString cursport2;    // port 2 name as the script gave it; reopens port 2 for the modem lines
extern QString siport;       // serial-input device name
extern uint16_t maxbaud;     // baud index of port 1 as the user chose it (the Baud Rate menu)
extern uint16_t fixbaud;     // flags word of SetSport outside a run, kept for the service console
extern int32_t tcp_port;     // TCP port for port names that denote a TCP address
extern int32_t rtime;        // reply time-out of the timed reads in microseconds (0 = no waiting)
extern int16_t signalnum;    // 1 when a read timed out or returned fewer bytes than asked
extern bool serialportok;    // the port list has been built once
extern SerialPortList serialitems; // the serial ports found by the last scan
extern int16_t sitask;       // script array (1..100) fed by the serial-input device; 0 = none

// Baud index -> baud code (zd2os9br) -> rate (Serial_SetBaud); codes the table does not list give 9600.
uint16_t zd2os9br(int index);
int32_t baud_rate_of_code(uint16_t code);
// The rate a baud index sets.
inline int32_t baud_rate_of_index(int index) { return baud_rate_of_code(zd2os9br(index)); }

// ---- Primitives on a handle (each first asks whether the TCP link is open) ----
PortHandle Serial_Open(const QByteArray &name);
int32_t Serial_Read(PortHandle h, uint8_t *buf, int32_t count);
int32_t Serial_Write(PortHandle h, const uint8_t *buf, int32_t count);
int32_t Serial_GetSiz(PortHandle h);
int32_t Serial_Close(PortHandle h);
int32_t Serial_SetBaud(PortHandle h, uint16_t code);
// The modem lines: bit 0 DTR, bit 1 RTS set on or off; the status as bits 0 CTS, 1 DSR, 2 ring.
void Serial_SetLines(PortHandle h, bool dtr, bool rts);
int32_t Serial_GetLines(PortHandle h);
// The far end of an open port has gone: the TCP peer closed the link, the device was unplugged, the other
// side of a pseudo-terminal closed; asked without waiting, and only once what it sent has been read.
// False for a closed port.
bool Serial_Gone(PortHandle h);
// The far end of an open port has closed, even while what it sent before is still waiting to be read:
// whether a link had gone at a given moment. Asked without waiting; false for a closed port.
bool Serial_HungUp(PortHandle h);
// The rate a serial device is set to (tests and the service console); 0 when unknown.
int32_t Serial_GetRate(PortHandle h);

// ---- Port 1 and port 2 ----
void sbaud1(int index);
void sbaud2(int index);
int32_t swrite1(const uint8_t *buf, int32_t count);
inline int32_t swrite1(const QByteArray &bytes)
{
    return swrite1(reinterpret_cast<const uint8_t *>(bytes.constData()), int32_t(bytes.size()));
}
int32_t swrite2(const uint8_t *buf, int32_t count);
int32_t sread1(uint8_t *buf, int32_t count);
int32_t sread2(uint8_t *buf, int32_t count);
int32_t sread3(uint8_t *buf, int32_t count);
int32_t _gs_srdy1();
int32_t _gs_srdy2();
int32_t savb2();
int32_t sget2();
// Discards what waits on the port until nothing waits, for at most ms milliseconds; turn, when given, is
// taken between pieces (the recorder's waits: the windows, the stop chord) and ends the discard when it
// returns true. True when the line was found quiet; false when bytes kept coming for the whole time or
// the turn ended it.
bool skip_input(PortHandle h, int ms, bool (*turn)() = nullptr);
// Discard what waits on port 1 or 2 until nothing waits, for SKIP_INPUT_MS at most (a far end that sends
// without pause is given up then).
constexpr int SKIP_INPUT_MS = 200;
void skipser1();
void skipser2();
// The discard before a recorder command: skip_input on port 1 within the command's own time.
bool skipser1_within(int ms, bool (*turn)());
// One line from port 1 up to LF (at most 1023 bytes); the byte before the LF is cut off. The length
// before the LF, -1 on a time-out.
int32_t get1sline1(QByteArray &line);
// One line from port 2 (CR ends it, LF dropped, 3 s per byte, at most 1023 characters).
int32_t xsread2(QByteArray &line);
// Single bytes from port 2 until one does not come within 1 ms or count arrived.
int32_t xsread2a(uint8_t *buf, int32_t count);
int32_t getshand2();
int32_t setshand(int32_t flags);
void sclose1();
void sclose2();
// Sleeps n times 10 ms.
void tsleep(int n);

// ---- Port names ----
// A port named by a TCP address: "@address" or the port menu's "/dev/cu.@address".
bool is_tcp_port(const QString &name);
// The address of a TCP port's name (after the "@"); the name itself for a device.
QString tcp_address_of(const QString &name);
// Whether two names denote one port: the port menu's "/dev/cu.@address" and a script's "@address" name
// the same TCP link.
bool same_port(const QString &a, const QString &b);
// A port as the user reads its name, the Port menu's way: a TCP address as "TCP URL: 127.0.0.1:41255",
// "\\.\COM3" as "COM3", a device path whole.
QString port_title(const QString &name);

// ---- The port list ----
// The serial ports of the system as device paths, sorted: ttyS* with a UART behind it, ttyUSB*, ttyACM*;
// read from sysRoot (the tty class folder) and devRoot without opening any device.
QStringList scan_serial_ports(const QString &sysClassTty = QStringLiteral("/sys/class/tty"),
                              const QString &devRoot = QStringLiteral("/dev"));

namespace Utils {
// Scans the serial ports now.
void refreshSerialList();
// A run's start: the port layer works from here on, and the port list is scanned again when it is next
// read.
void refreshSerialListWhenRead();
// Port 1 opened by name; an open port 1 is kept when it was opened by that name, and closed first when it
// was opened by another (a TCP address given as "@address" or as the port menu's "/dev/cu.@address" is one
// name). nullptr when the port does not open.
PortHandle sopen1(const QString &name);
// The name port 1 was opened by; empty while it is closed.
const QString &port1_name();
// A number that changes whenever port 1 is opened: what was learned of the recorder on port 1 holds until
// it changes (another link, perhaps another recorder).
uint32_t port1_opening();
PortHandle sopen2(const QString &name);
// Names port 1. Inside a run the name and rate hold for that run only (recorderPort, recorderBaud; the
// flags are not kept); outside one they are the user's choice (sport1, maxbaud, fixbaud).
void SetSport(const QString &name, uint16_t baud, uint16_t flags);
// Port 1 as the recorder's statements use it: the port the running script named, else the user's.
const QString &recorderPort();
uint16_t recorderBaud();
// A run's start and end: a port the run names is forgotten at its end, so that port 1 and its rate are
// the user's choice again, for the windows, the menus and the preferences alike. A run that ends in a
// CHAIN hands its port on to the chained script's run (and to that run only).
void port1RunBegins(bool continuesChain = false);
void port1RunEnds(bool chainFollows = false);
int32_t SOpen2(const QString &name, uint16_t baud);
void SetSiPort(const QString &name, int16_t baud, int16_t abn);
void SWrite1(const QString &text);
void SWrite2(const QString &text, int16_t flags);
void SWriteN2(const QString &text, int16_t len);
void SWriteB2(int16_t abn, int16_t len);
void SRead2(int index);
void SReadB2(int16_t abn, int16_t len);
void SFlush(int16_t n);
int32_t SHand2(int32_t flags);
void SClose2();
void CloseSports();
} // namespace Utils

// Back to the program-start state: both ports closed, the TCP link closed, no port list, the values
// defaulted (tests).
void reset_ports();
