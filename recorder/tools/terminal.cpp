// The terminal's screen, receive task, typing rule and reply collection, and port 1 and the process clock
// behind the terminal's seams.
#include "recorder/tools/terminal.h"

#include "engine/TCL_structs.h"
#include "platform/ports/ports.h"
#include "recorder/link/protocol.h"
#include "engine/extension.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace rtools {

Terminal *twc = nullptr;
bool istcp = false;
int32_t tcount = 0;
QString lastline;
int16_t typflg = 0;
QString ufpath;
int unwrittenFiles = 0;

namespace {

constexpr int RECEIVE_CHUNK = 2048;
constexpr qsizetype SCREEN_LIMIT = 10000;
// The reply collection takes at most this many bytes; a recorder that keeps sending small pieces is cut
// off after the silence time-out plus this much.
constexpr int REPLY_LIMIT = 256;
constexpr double REPLY_EXTRA_MS = 3000.0;

class Port1 : public TerminalPort {
public:
    bool open(const QString &name) override { return Utils::sopen1(name) != nullptr; }
    void close() override { sclose1(); }
    void setBaud(int index) override { sbaud1(index); }
    int32_t waiting() override { return spath1 ? std::max(0, _gs_srdy1()) : 0; }
    int32_t read(uint8_t *buf, int32_t count) override
    {
        if (!spath1 || count <= 0)
            return -1;
        return Serial_Read(spath1, buf, count);
    }
    void write(const QByteArray &bytes) override
    {
        if (spath1 && !bytes.isEmpty())
            swrite1(bytes);
    }
    void skip() override { skipser1(); }
    // The console's own recorder: the port it holds, also when a script has named another one since.
    int32_t identify() override { return Utils::checkpad(spath1 ? 0 : 1); }
    bool gone() override { return spath1 && Serial_Gone(spath1); }
    // The interpreter of a run exists from the run's start to its end.
    bool heldByRun() override { return tcle != nullptr; }
    QString runPort() override { return Utils::recorderPort(); }
    void setClock() override
    {
        write(clock_command(QDateTime::currentDateTime()));
        systemClock().sleepMs(50);
    }
};

class MonotonicClock : public TerminalClock {
public:
    double nowUs() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return double(int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
    }
    void sleepUntilUs(double us) override
    {
        if (us <= nowUs())
            return;
        const int64_t t = int64_t(us);
        timespec ts{time_t(t / 1000000), long((t % 1000000) * 1000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
};

} // namespace

TerminalPort &port1()
{
    static Port1 p;
    return p;
}

TerminalClock &systemClock()
{
    static MonotonicClock c;
    return c;
}

void myprintf(const QString &text)
{
    if (twc)
        twc->PutStr(text);
}

void myprintf(const char *text)
{
    if (text)
        myprintf(QString::fromLocal8Bit(text));
}

Terminal::Terminal(TerminalPort &port, TerminalClock &clock, TerminalView &view, TerminalConfig &config)
    : port_(port), clock_(clock), view_(view), config_(config)
{
}

Terminal::~Terminal()
{
    if (twc == this)
        twc = nullptr;
}

void Terminal::setUp()
{
    setUp(config_.sport1());
}

void Terminal::setUp(const QString &name)
{
    tmode = 0;
    hmode = false;
    bit7mode = false;
    twc = this;
    view_.setText(QStringLiteral("C: "));
    config_.refreshSerialList();
    const QString tcpAddress = is_tcp_port(name) ? tcp_address_of(name) : QString();
    portName = name;
    goneTold = false;
    linkLost = false;
    paused_ = false;
    if (!tcpAddress.isEmpty()) {
        PutStr(QStringLiteral("trying to connect to TCP url: %1\n").arg(tcpAddress));
        if (port_.open(name)) {
            PutStr(QStringLiteral("did connect to TCP url: %1\n").arg(tcpAddress));
            istcp = true;
        } else {
            PutStr(QStringLiteral("failed to connect to TCP url: %1\n").arg(tcpAddress));
        }
    } else {
        if (!name.isEmpty())
            port_.open(name);
        istcp = false;
    }
    port_.setBaud(config_.maxbaud());
    tcount = 21;
}

void Terminal::shutDown()
{
    // A run holds the port it may have taken over from the console: closing the console leaves it open.
    if (!port_.heldByRun())
        port_.close();
    if (twc == this)
        twc = nullptr;
}

void Terminal::PutStr(const QString &text)
{
    if (text.isEmpty())
        return;
    view_.append(text);
}

bool Terminal::pausedForRun()
{
    const bool held = port_.heldByRun();
    if (held && held == paused_) {
        tellRunPort(false);
        return true;
    }
    if (held == paused_)
        return held;
    paused_ = held;
    typingTold = false;
    view_.showPaused(held);
    if (held) {
        tellRunPort(true);
        return true;
    }
    // The run's end closed port 1: the console opens it again as it had it.
    if (!portName.isEmpty() && port_.open(portName)) {
        port_.setBaud(config_.maxbaud());
        linkLost = false;
    }
    goneTold = false;
    PutStr(QStringLiteral("\nThe run has ended: the console goes on.\n"));
    tcount = 19; // the prompt follows at the next quiet tick
    return false;
}

void Terminal::tellRunPort(bool pauseBegins)
{
    // The run's port as it stands: a script that names another recorder later in the run is told then.
    const QString runs = port_.runPort();
    if (!pauseBegins && same_port(runs, toldRunPort))
        return;
    toldRunPort = runs;
    const bool another = !runs.isEmpty() && !portName.isEmpty() && !same_port(runs, portName);
    const QString what = another ? QStringLiteral("talks to the recorder on %1, not to this console's on %2")
                                       .arg(port_title(runs), port_title(portName))
                                 : QStringLiteral("uses the recorder's port");
    if (pauseBegins)
        PutStr(QStringLiteral("\nThe console is paused: a script is running and %1. It goes on when the run has ended.\n")
                   .arg(what));
    else if (another)
        PutStr(QStringLiteral("\nThe script now %1.\n").arg(what));
}

void Terminal::tellPaused(const QString &what)
{
    PutStr(QStringLiteral("\nNot sent (%1): the console is paused while a script runs.\n").arg(what));
}

bool Terminal::receiveTick()
{
    // While a run holds port 1 its bytes are the run's: the console neither reads them nor asks the port.
    if (pausedForRun())
        return false;
    ++tcount;
    const int32_t waiting = port_.waiting();
    if (waiting <= 0) {
        if (tellIfGone() && tmode == 0)
            tcount = 19; // a new prompt follows at the next quiet tick
        if (tmode == 0 && tcount == 20)
            PutStr(QStringLiteral("C: "));
        return false;
    }
    uint8_t buf[RECEIVE_CHUNK + 1];
    const int32_t n = port_.read(buf, std::min(waiting, RECEIVE_CHUNK));
    if (n <= 0)
        return false;
    if (bit7mode)
        for (int32_t i = 0; i < n; ++i)
            buf[i] &= 0x7F;
    QString text;
    if (hmode) {
        static const char digits[] = "0123456789abcdef";
        text.reserve(n * 3);
        for (int32_t i = 0; i < n; ++i)
            text.append(QLatin1Char(digits[buf[i] >> 4])).append(QLatin1Char(digits[buf[i] & 15])).append(QLatin1Char(' '));
    } else {
        // A C string: the shown text ends before the first zero byte.
        const auto *end = std::find(buf, buf + n, uint8_t(0));
        text = QString::fromLatin1(reinterpret_cast<const char *>(buf), end - buf);
    }
    if (view_.length() > SCREEN_LIMIT)
        view_.setText(QString());
    if (!hmode && n >= 4 && buf[0] == 0x1B && buf[1] == 0x1B && buf[2] == 0x1B && buf[3] == 0x1B)
        // A smart-meter chunk: the meter decoder (the device links' own, reached through the engine's
        // questions) prints its decoded entries here; the chunk itself is not shown.
        engine_queries().smlParse(buf, n, [this](const QByteArray &t) { PutStr(QString::fromLatin1(t)); });
    else
        sPutStr(text);
    if (tmode == 0)
        tcount = 0;
    return true;
}

void Terminal::finishLine(const QString &lineText)
{
    QString line = lineText;
    if (line.startsWith(QLatin1String("C: ")))
        line.remove(0, 3);
    else if (line.startsWith(QLatin1String("C:")))
        line.remove(0, 2);
    view_.append(QStringLiteral("\n"));
    if (line.size() > 1)
        lastline = line;
    // The line stays for the up arrow once the run has ended; now it would go between the run's commands.
    if (pausedForRun()) {
        tellPaused(QStringLiteral("the line"));
        return;
    }
    // A line that gets no answer because the recorder has gone is told so again.
    goneTold = false;
    CheckLine(line);
}

bool Terminal::tellIfGone()
{
    if (goneTold || !(linkLost || port_.gone()))
        return false;
    goneTold = true;
    // The dead link is let go once told: a statement or Recorder Information that needs port 1 opens it
    // anew (a recorder that restarted, a network that blinked), and the console opens its own again
    // after the next run.
    if (!linkLost) {
        linkLost = true;
        port_.close();
    }
    // The port as the Port menu names it ("TCP URL: address" for a network link).
    PutStr(QStringLiteral("\nThe recorder has gone: its link %1 has closed, and nothing typed reaches it.\n")
               .arg(port_title(portName)));
    return true;
}

void Terminal::typeDirect(const QString &text)
{
    if (text.isEmpty())
        return;
    if (pausedForRun()) {
        // Told once a pause: every key typed would say it again.
        if (!typingTold)
            tellPaused(QStringLiteral("the typing"));
        typingTold = true;
        return;
    }
    if (text.startsWith(QLatin1Char('\n')) || text.startsWith(QLatin1Char('\r'))) {
        goneTold = false;
        send(QByteArray("\r"));
    } else {
        send(text);
    }
}

QByteArray Terminal::GetSerString(int ms, int count)
{
    QByteArray got;
    const double start = clock_.nowMs();
    double last = start;
    for (;;) {
        const int32_t waiting = port_.waiting();
        if (waiting > 0) {
            const int32_t take = std::min(waiting, int32_t(count));
            if (got.size() + take > REPLY_LIMIT)
                break;
            uint8_t buf[REPLY_LIMIT];
            const int32_t n = port_.read(buf, take);
            if (n > 0)
                got.append(reinterpret_cast<const char *>(buf), n);
            last = clock_.nowMs();
        }
        const double now = clock_.nowMs();
        if (now - last > ms || got.size() >= count || now - start > ms + REPLY_EXTRA_MS)
            break;
        if (waiting <= 0)
            clock_.sleepUntilUs(clock_.nowUs() + 200);
    }
    // A C string: up to the first zero byte.
    const qsizetype zero = got.indexOf('\0');
    if (zero >= 0)
        got.truncate(zero);
    return got;
}

QString Terminal::mcnvpath(const QString &name) const
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    // The default path is absolute (as "chd" sets it) or empty; the joined name stays absolute.
    const QString base = config_.progpath();
    if (base.isEmpty())
        return name;
    return base.endsWith(QLatin1Char('/')) ? base + name : base + QLatin1Char('/') + name;
}

QString Terminal::Get2Element(const QString &line, int n)
{
    const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return n >= 0 && n < words.size() ? words[n] : QString();
}

void Terminal::clrscreen()
{
    if (tmode == 0) {
        view_.setText(QStringLiteral("C: "));
        tcount = 21;
    } else {
        view_.setText(QString());
    }
}

void Terminal::modeswitch(int mode)
{
    tmode = int16_t(mode == 1 ? 1 : 0);
    PutStr(tmode == 1 ? QStringLiteral("\n") : QStringLiteral("\nC: "));
}

void Terminal::fixbaud115()
{
    if (pausedForRun())
        return tellPaused(QStringLiteral("115200"));
    send(QByteArray("%9f89\r"));
}

void Terminal::sendesc()
{
    if (pausedForRun())
        return tellPaused(QStringLiteral("+++"));
    send(QByteArray("+++"));
}

} // namespace rtools
