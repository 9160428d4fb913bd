// The port layer: primitives on a handle, ports 1 and 2, the timed reads, the port list and the Utils
// operations that scripts, menus and the recorder protocol call.
#include "platform/ports/ports.h"

#include "platform/ports/sockets.h"
#include "engine/TCL_structs.h"
#include "engine/arrays.h"
#include "engine/convert.h"
#include "engine/timebase.h"
#include "platform/Platform.h"
#include "platform/ports/serial_device.h"

#include <QDir>
#include <QFile>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

PortHandle spath1 = nullptr;
PortHandle spath2 = nullptr;
QString sport1;
QString sport2;
QString cursport2;
QString siport;
uint16_t maxbaud = 0;
uint16_t fixbaud = 0;
int32_t tcp_port = DEFAULT_TCP_PORT;
int32_t rtime = 0;
int16_t signalnum = 0;
bool serialportok = false;
SerialPortList serialitems;
int16_t sitask = 0;

namespace {

// The handle every TCP-named port gets: the link itself is the socket layer's.
SerialDevice tcp_link{-1, true};

// The name port 1 was opened by; empty while it is closed.
QString port1_opened_as;
// Counts the openings of port 1 (port1_opening).
uint32_t port1_openings = 0;

// The port a running script named with SET SPORT, for its run only: the user's choice (sport1, maxbaud,
// fixbaud) is never touched by a script, so a run that names another recorder leaves the Port menu, the
// preferences and every window that opens port 1 afterwards with the recorder the user chose.
struct RunPort {
    bool running = false;
    bool named = false;
    QString name;
    uint16_t baud = 0;
    int32_t tcpPortBefore = DEFAULT_TCP_PORT; // the TCP port a run's SET SPORT replaced
};
RunPort run_port;
// The port a run named, kept from its end to the start of the script its CHAIN runs next: the parts of
// one experiment talk to one recorder.
RunPort chain_port;


// Port 2 lines and bursts.
constexpr int LINE_BYTES = 1024;
constexpr int32_t LINE_BYTE_WAIT_US = 3000000;
constexpr int32_t BURST_BYTE_WAIT_US = 1000;
constexpr int BURST_BYTES = 1024;
constexpr int SWRITEB2_MAX = 128;
constexpr int SKIP_PIECE = 256;

bool tcp_routed()
{
    return hServerSocket != 0;
}

// A short pause inside the timed reads' polling: the device is asked again at once when bytes come in.
void wait_for_input(PortHandle h, int ms)
{
    if (h && !h->tcp && !tcp_routed()) {
        pollfd p{h->fd, POLLIN, 0};
        poll(&p, 1, ms);
    } else {
        usleep(useconds_t(ms) * 1000);
    }
}

// The timed read shared by sread1, sread2 and sread3.
int32_t timed_read(PortHandle h, uint8_t *buf, int32_t count)
{
    signalnum = 0;
    if (count <= 0)
        return -1;
    if (rtime == 0) {
        const int32_t n = Serial_Read(h, buf, count);
        return n > 0 ? count : -1;
    }
    const double start = GetUs();
    for (;;) {
        const int32_t w = Serial_GetSiz(h);
        if (w >= count) {
            const int32_t n = Serial_Read(h, buf, count);
            return n > 0 ? n : -1;
        }
        if (GetUs() - start >= double(rtime)) {
            if (w > 0) {
                const int32_t n = Serial_Read(h, buf, w);
                return n > 0 ? n : -1;
            }
            signalnum = 1;
            return -1;
        }
        // Part of the answer is there, or nothing yet: look again shortly.
        wait_for_input(h, w > 0 ? 1 : 2);
    }
}

} // namespace

// A far end that sends without pause (a device left streaming, another service behind the address) is
// given up when the time is up rather than read for ever.
bool skip_input(PortHandle h, int ms, bool (*turn)())
{
    uint8_t piece[SKIP_PIECE];
    const double until = GetUs() + ms * 1000.0;
    for (int32_t w = Serial_GetSiz(h); w > 0; w = Serial_GetSiz(h)) {
        if (Serial_Read(h, piece, std::min(w, SKIP_PIECE)) <= 0)
            return false;
        if (GetUs() >= until || (turn && turn()))
            return false;
    }
    return true;
}

namespace {

// One byte within us microseconds; -1 when none came.
int one_byte(PortHandle h, int32_t us)
{
    const int32_t saved = rtime;
    rtime = us;
    uint8_t b = 0;
    const int32_t n = timed_read(h, &b, 1);
    rtime = saved;
    return n == 1 ? b : -1;
}

int32_t write_bytes(PortHandle h, const QByteArray &bytes)
{
    return Serial_Write(h, reinterpret_cast<const uint8_t *>(bytes.constData()), int32_t(bytes.size()));
}

ABUFF *script_array(int16_t abn)
{
    if (abn < 1 || abn > NUM_ABUFFERS)
        return nullptr;
    ABUFF &a = abuffers[abn - 1];
    return a.SIZE ? &a : nullptr;
}

} // namespace

uint16_t zd2os9br(int index)
{
    static constexpr uint16_t codes[NUM_BAUD_INDEXES] = {14, 15, 16, 17, 18, 19, 20, 13, 12};
    return index >= 0 && index < NUM_BAUD_INDEXES ? codes[index] : 0;
}

int32_t baud_rate_of_code(uint16_t code)
{
    switch (code) {
    case 12: return 2400;
    case 13: return 4800;
    case 15: return 19200;
    case 16: return 38400;
    case 17: return 57600;
    case 18: return 115200;
    case 19: return 230400;
    case 20: return 76800; // not 460800: recorders of the family run at 76800
    default: return 9600;
    }
}

// ---- Port names ----

namespace {
constexpr QLatin1String MENU_TCP_PREFIX("/dev/cu.@");
}

bool is_tcp_port(const QString &name)
{
    return name.startsWith(QLatin1Char('@')) || name.startsWith(MENU_TCP_PREFIX);
}

QString tcp_address_of(const QString &name)
{
    if (name.startsWith(QLatin1Char('@')))
        return name.mid(1);
    return name.startsWith(MENU_TCP_PREFIX) ? name.mid(MENU_TCP_PREFIX.size()) : name;
}

bool same_port(const QString &a, const QString &b)
{
    return is_tcp_port(a) == is_tcp_port(b) && tcp_address_of(a) == tcp_address_of(b);
}

QString port_title(const QString &name)
{
    if (is_tcp_port(name))
        return QStringLiteral("TCP URL: ") + tcp_address_of(name);
    if (name.startsWith(QLatin1String("\\\\.\\")))
        return name.mid(4);
    // Linux device paths are shown whole: the folder tells a USB adapter from a built-in port.
    return name;
}

// ---- Primitives ----

PortHandle Serial_Open(const QByteArray &name)
{
    // "@address" and the port menu's "/dev/cu.@address" name the TCP link. The workbench opens it for
    // itself here, so a server address listens on loopback only.
    if (const QString text = QString::fromUtf8(name); is_tcp_port(text)) {
        if (tcp_open(tcp_address_of(text).toUtf8(), tcp_port, ListenScope::Loopback) != 0)
            return nullptr;
        return &tcp_link;
    }
    const int fd = serial_device::open_raw(name.constData());
    if (fd < 0)
        return nullptr;
    return new SerialDevice{fd, false};
}

int32_t Serial_Read(PortHandle h, uint8_t *buf, int32_t count)
{
    if (tcp_routed())
        return tcp_read(buf, count);
    if (!serialportok)
        return -1;
    if (!h || h->tcp || count <= 0)
        return 0;
    // The device's own time-outs: a total budget for the whole request.
    const double deadline = GetUs() + 1000.0 * (SERIAL_READ_TOTAL_MS + SERIAL_READ_PER_BYTE_MS * double(count));
    int32_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(h->fd, buf + got, size_t(count - got));
        if (n > 0) {
            got += int32_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        const double left = deadline - GetUs();
        if (left <= 0)
            break;
        pollfd p{h->fd, POLLIN, 0};
        poll(&p, 1, std::max(1, int(left / 1000)));
    }
    if (got < count)
        signalnum = 1;
    return got;
}

int32_t Serial_Write(PortHandle h, const uint8_t *buf, int32_t count)
{
    if (tcp_routed())
        return tcp_write(buf, count);
    if (!serialportok)
        return -1;
    if (!h || h->tcp)
        return 0;
    int32_t sent = 0;
    const double deadline = GetUs() + 5e6; // a device that takes nothing for 5 s is given up
    while (sent < count) {
        const ssize_t n = ::write(h->fd, buf + sent, size_t(count - sent));
        if (n > 0) {
            sent += int32_t(n);
            continue;
        }
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || GetUs() > deadline)
            break;
        pollfd p{h->fd, POLLOUT, 0};
        poll(&p, 1, 10);
    }
    return sent;
}

int32_t Serial_GetSiz(PortHandle h)
{
    // A count of waiting bytes never waits: the frame loop, the device polls and the timed reads ask it
    // in every pass and make their own short pauses, so a silent link must not hold the main thread.
    if (tcp_routed())
        return std::max(0, tcp_getlen(nullptr, INT32_MAX, 0));
    if (!serialportok || !h || h->tcp)
        return 0;
    return serial_device::waiting(h->fd);
}

bool Serial_HungUp(PortHandle h)
{
    if (tcp_routed())
        return tcp_hung_up();
    if (!serialportok || !h || h->tcp)
        return false;
    pollfd p{h->fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool Serial_Gone(PortHandle h)
{
    if (tcp_routed())
        return tcp_gone();
    return Serial_HungUp(h) && serial_device::waiting(h->fd) <= 0;
}

int32_t Serial_Close(PortHandle h)
{
    if (tcp_routed()) {
        tcp_close();
        return 0;
    }
    if (!serialportok)
        return -1;
    if (h && !h->tcp) {
        ::close(h->fd);
        delete h;
    }
    return 0;
}

int32_t Serial_SetBaud(PortHandle h, uint16_t code)
{
    if (tcp_routed() || !h || h->tcp)
        return 0;
    return serial_device::set_rate(h->fd, baud_rate_of_code(code)) ? 0 : -1;
}

void Serial_SetLines(PortHandle h, bool dtr, bool rts)
{
    if (h && !h->tcp && !tcp_routed())
        serial_device::set_lines(h->fd, dtr, rts);
}

int32_t Serial_GetLines(PortHandle h)
{
    return h && !h->tcp && !tcp_routed() ? serial_device::get_lines(h->fd) : 0;
}

int32_t Serial_GetRate(PortHandle h)
{
    return h && !h->tcp ? serial_device::get_rate(h->fd) : 0;
}

// ---- Port 1 and port 2 ----

void sbaud1(int index)
{
    Serial_SetBaud(spath1, zd2os9br(index));
}

void sbaud2(int index)
{
    Serial_SetBaud(spath2, zd2os9br(index));
}

int32_t swrite1(const uint8_t *buf, int32_t count)
{
    return Serial_Write(spath1, buf, count);
}

int32_t swrite2(const uint8_t *buf, int32_t count)
{
    return Serial_Write(spath2, buf, count);
}

int32_t sread1(uint8_t *buf, int32_t count)
{
    return timed_read(spath1, buf, count);
}

int32_t sread2(uint8_t *buf, int32_t count)
{
    return timed_read(spath2, buf, count);
}

int32_t sread3(uint8_t *buf, int32_t count)
{
    return timed_read(spath2, buf, count);
}

int32_t _gs_srdy1()
{
    return Serial_GetSiz(spath1);
}

int32_t _gs_srdy2()
{
    return Serial_GetSiz(spath2);
}

int32_t savb2()
{
    return Serial_GetSiz(spath2);
}

int32_t sget2()
{
    uint8_t b = 0;
    return Serial_Read(spath2, &b, 1) == 1 ? b : 0;
}

void skipser1()
{
    skip_input(spath1, SKIP_INPUT_MS);
}

bool skipser1_within(int ms, bool (*turn)())
{
    return skip_input(spath1, ms, turn);
}

void skipser2()
{
    skip_input(spath2, SKIP_INPUT_MS);
}

int32_t get1sline1(QByteArray &line)
{
    line.clear();
    // A far end that sends without pause and never a LF ends the line at its longest.
    while (line.size() < LINE_BYTES - 1) {
        uint8_t b = 0;
        if (timed_read(spath1, &b, 1) != 1)
            return -1;
        if (b == '\n')
            break;
        line.append(char(b));
    }
    // The recorder ends its lines with CR LF: the byte before the LF goes.
    if (!line.isEmpty())
        line.chop(1);
    return int32_t(line.size()) + (line.isEmpty() ? 0 : 1);
}

int32_t xsread2(QByteArray &line)
{
    line.clear();
    while (line.size() < LINE_BYTES - 1) {
        const int b = one_byte(spath2, LINE_BYTE_WAIT_US);
        if (b < 0 || b == '\r')
            break;
        if (b != '\n')
            line.append(char(b));
    }
    return int32_t(line.size());
}

int32_t xsread2a(uint8_t *buf, int32_t count)
{
    int32_t n = 0;
    while (n < count) {
        const int b = one_byte(spath2, BURST_BYTE_WAIT_US);
        if (b < 0)
            break;
        buf[n++] = uint8_t(b);
    }
    return n;
}

int32_t getshand2()
{
    return spath2 ? Serial_GetLines(spath2) : 0;
}

int32_t setshand(int32_t flags)
{
    if (!spath2) {
        if (!(flags & 0x80))
            return 0;
        spath2 = Serial_Open(cursport2.toUtf8());
        if (!spath2)
            return 0;
        sbaud2(0);
    }
    Serial_SetLines(spath2, flags & 1, flags & 2);
    if (flags & 0x40)
        sclose2();
    return 1;
}

void sclose1()
{
    if (spath1)
        Serial_Close(spath1);
    spath1 = nullptr;
    port1_opened_as.clear();
}

void sclose2()
{
    if (spath2)
        Serial_Close(spath2);
    spath2 = nullptr;
}

void tsleep(int n)
{
    platform::sleepSeconds(n * 0.01);
}

// ---- The port list ----

QStringList scan_serial_ports(const QString &sysClassTty, const QString &devRoot)
{
    QStringList ports;
    const QDir sys(sysClassTty);
    const QStringList names = sys.entryList({QStringLiteral("ttyS*"), QStringLiteral("ttyUSB*"),
                                             QStringLiteral("ttyACM*")},
                                            QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &n : names) {
        // ttyS entries exist for every possible UART; only those with a port type behind them are real.
        if (n.startsWith(QLatin1String("ttyS"))) {
            QFile type(sys.filePath(n) + QStringLiteral("/type"));
            if (!type.open(QIODevice::ReadOnly) || type.readAll().trimmed().toInt() == 0)
                continue;
        }
        const QString dev = QDir(devRoot).filePath(n);
        if (QFile::exists(dev))
            ports << dev;
    }
    std::sort(ports.begin(), ports.end(), [](const QString &a, const QString &b) {
        // ttyUSB2 before ttyUSB10: the digits compare by value.
        QString pa = a, pb = b;
        while (!pa.isEmpty() && pa.back().isDigit())
            pa.chop(1);
        while (!pb.isEmpty() && pb.back().isDigit())
            pb.chop(1);
        if (pa != pb)
            return pa < pb;
        return a.mid(pa.size()).toInt() < b.mid(pb.size()).toInt();
    });
    return ports;
}

const QStringList &SerialPortList::list() const
{
    if (due_) {
        due_ = false;
        ports_ = scan_serial_ports();
    }
    return ports_;
}

SerialPortList &SerialPortList::operator=(QStringList ports)
{
    ports_ = std::move(ports);
    due_ = false;
    return *this;
}

void SerialPortList::clear()
{
    ports_.clear();
    due_ = false;
}

namespace Utils {

void refreshSerialList()
{
    serialitems = scan_serial_ports();
    serialportok = true;
}

void refreshSerialListWhenRead()
{
    serialitems.scanOnNextRead();
    serialportok = true;
}

PortHandle sopen1(const QString &name)
{
    // An open port 1 serves whoever names it. Open under another name (the service console's, while a
    // run names another recorder), it is closed first: the caller talks to the port it named, never to
    // the other recorder. A link whose far end has gone (a recorder that restarted, a network that
    // blinked) is closed too and opened anew: kept, it would take the caller's commands into nothing.
    if (spath1 && (!same_port(port1_opened_as, name) || Serial_Gone(spath1)))
        sclose1();
    if (!spath1) {
        spath1 = Serial_Open(name.toUtf8());
        if (spath1) {
            port1_opened_as = name;
            ++port1_openings;
        }
    }
    return spath1;
}

const QString &port1_name()
{
    return port1_opened_as;
}

uint32_t port1_opening()
{
    return port1_openings;
}

PortHandle sopen2(const QString &name)
{
    if (!spath2)
        spath2 = Serial_Open(name.toUtf8());
    return spath2;
}

// The baud operand doubles as the TCP port of a port named by a TCP address ("@host"); a port number
// given with the address ("@host:port") still takes precedence.
void SetSport(const QString &name, uint16_t baud, uint16_t flags)
{
    tcp_port = baud;
    if (run_port.running) {
        run_port.named = true;
        run_port.name = name;
        run_port.baud = baud;
        return;
    }
    sport1 = name;
    maxbaud = baud;
    fixbaud = flags;
}

const QString &recorderPort()
{
    return run_port.named ? run_port.name : sport1;
}

uint16_t recorderBaud()
{
    return run_port.named ? run_port.baud : maxbaud;
}

void port1RunBegins(bool continuesChain)
{
    const RunPort carried = continuesChain ? chain_port : RunPort{};
    chain_port = RunPort{};
    run_port = RunPort{};
    run_port.running = true;
    run_port.tcpPortBefore = tcp_port;
    if (carried.named)
        SetSport(carried.name, carried.baud, 0);
}

void port1RunEnds(bool chainFollows)
{
    chain_port = chainFollows && run_port.named ? run_port : RunPort{};
    if (run_port.named)
        tcp_port = run_port.tcpPortBefore;
    run_port = RunPort{};
}

int32_t SOpen2(const QString &name, uint16_t baud)
{
    tcp_port = baud;
    sport2 = name;
    if (!sopen2(sport2))
        return -1;
    cursport2 = name.left(64);
    return Serial_SetBaud(spath2, zd2os9br(baud));
}

void SetSiPort(const QString &name, int16_t baud, int16_t abn)
{
    siport = name;
    sitask = 0;
    if (abn < 1 || abn > NUM_ABUFFERS)
        return;
    ABUFF &a = abuffers[abn - 1];
    free_abuff(a);
    if (!allocate_like(a, 16))
        return;
    if (!sopen2(siport))
        return;
    sbaud2(baud);
    sitask = abn;
}

namespace {

// Port 1 for the port statements (SWRITE, SFLUSH): once the run has named a port, that one, opened
// when it is not yet (a port open under another name, the service console's, is closed first, as for
// the recorder's commands); before that, port 1 as it is.
PortHandle statement_port1()
{
    if (run_port.named && (!spath1 || !same_port(port1_opened_as, run_port.name))) {
        if (sopen1(run_port.name))
            sbaud1(run_port.baud);
    }
    return spath1;
}

} // namespace

void SWrite1(const QString &text)
{
    write_bytes(statement_port1(), text.toUtf8());
}

void SWrite2(const QString &text, int16_t flags)
{
    if (!flags) {
        write_bytes(spath2, text.toUtf8());
        return;
    }
    uint8_t sum = 0;
    for (QChar c : text)
        sum ^= uint8_t(c.unicode() & 0xFF);
    write_bytes(spath2, QStringLiteral("$%1*%2\r\n").arg(text).arg(sum, 2, 16, QLatin1Char('0')).toUtf8());
}

void SWriteN2(const QString &text, int16_t len)
{
    const QByteArray bytes = text.toUtf8();
    if (len > 0)
        write_bytes(spath2, bytes.left(len));
}

// At most 128 bytes, and never more than the array holds.
void SWriteB2(int16_t abn, int16_t len)
{
    const ABUFF *a = script_array(abn);
    if (!a || len <= 0)
        return;
    const int n = std::min({int(len), SWRITEB2_MAX, int(a->SIZE)});
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(char(trunc16(a->ADRESS[i]) & 0xFF));
    write_bytes(spath2, bytes);
}

void SRead2(int index)
{
    if (index < 0 || index >= NUM_SBUFFERS)
        return;
    QByteArray line;
    if (spath2)
        xsread2(line);
    sbuffers[index] = QString::fromUtf8(line);
}

// Never more than the array holds.
void SReadB2(int16_t abn, int16_t len)
{
    ABUFF *a = script_array(abn);
    if (!a)
        return;
    uint8_t burst[BURST_BYTES];
    const int32_t got = spath2 ? xsread2a(burst, BURST_BYTES) : 0;
    const int32_t n = std::clamp<int32_t>(std::min<int32_t>(got, len), 0, int32_t(a->SIZE));
    for (int32_t i = 0; i < n; ++i)
        a->ADRESS[i] = burst[i];
    a->CPOS = uint32_t(n);
}

void SFlush(int16_t n)
{
    if (n < 2) {
        statement_port1();
        skipser1();
    } else {
        skipser2();
    }
}

int32_t SHand2(int32_t flags)
{
    return setshand(flags);
}

void SClose2()
{
    sclose2();
}

void CloseSports()
{
    if (spath1)
        sclose1();
    if (spath2)
        sclose2();
}

} // namespace Utils

void reset_ports()
{
    serialportok = true; // closing must work whatever the test did before
    Utils::CloseSports();
    tcp_close();
    serialportok = false; // as at program start: no port list yet
    Utils::port1RunEnds();
    sport1.clear();
    sport2.clear();
    cursport2.clear();
    siport.clear();
    maxbaud = 0;
    fixbaud = 0;
    tcp_port = DEFAULT_TCP_PORT;
    rtime = 0;
    signalnum = 0;
    serialitems.clear();
    sitask = 0;
}
