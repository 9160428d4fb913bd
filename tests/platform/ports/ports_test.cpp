// The port layer on real pseudo-terminals and on the loopback TCP link: raw bytes both ways, the baud
// table down to the device's rate, the timed reads, port 2's lines and sentences, and the port list read
// from a system tree without opening anything.
#include "tests/recorder/recorder_fixture.h"

#include "platform/ports/sockets.h"
#include "engine/arrays.h"
#include "engine/timebase.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

class Ports : public RecorderFixture {};

TEST_F(Ports, BaudTable)
{
    const int32_t rates[] = {9600, 19200, 38400, 57600, 115200, 230400, 76800, 4800, 2400, 9600, 9600};
    for (int i = 0; i <= 9; ++i)
        EXPECT_EQ(baud_rate_of_index(i), rates[i]) << "index " << i;
    EXPECT_EQ(baud_rate_of_index(-1), 9600);
    EXPECT_EQ(zd2os9br(6), 20);
    EXPECT_EQ(baud_rate_of_code(14), 9600);
    EXPECT_EQ(baud_rate_of_code(0), 9600);
    EXPECT_EQ(baud_rate_of_code(21), 9600);
}

TEST_F(Ports, DeviceIsSetToTheIndexedRateIncluding76800)
{
    Pty pty;
    ASSERT_FALSE(pty.name.isEmpty());
    ASSERT_NE(Utils::sopen1(pty.name), nullptr);
    EXPECT_EQ(Serial_GetRate(spath1), 9600);
    for (int index : {6, 4, 8, 9}) {
        sbaud1(index);
        EXPECT_EQ(Serial_GetRate(spath1), baud_rate_of_index(index)) << "index " << index;
    }
}

TEST_F(Ports, RawBytesBothWaysAndExclusiveOpen)
{
    Pty pty;
    ASSERT_NE(Utils::sopen1(pty.name), nullptr);
    // CR, LF, XON/XOFF and 0xFF pass untouched in both directions.
    const QByteArray bytes("\r\n\x11\x13\xff\x00 A\r", 9);
    EXPECT_EQ(swrite1(bytes), bytes.size());
    EXPECT_EQ(pty.take(int(bytes.size())), bytes);
    pty.send(bytes);
    rtime = 500000;
    uint8_t buf[16] = {};
    EXPECT_EQ(sread1(buf, int32_t(bytes.size())), bytes.size());
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buf), bytes.size()), bytes);

    // A second open of the same device fails while port 1 holds it.
    EXPECT_EQ(Serial_Open(pty.name.toUtf8()), nullptr);
    EXPECT_EQ(ZDUtils::ChkSPort(pty.name), 0);
    sclose1();
    EXPECT_EQ(ZDUtils::ChkSPort(pty.name), 1);
    EXPECT_EQ(ZDUtils::ChkSPort(tmp.filePath("none")), 0);
}

TEST_F(Ports, TimedReadsReturnWhatCameOrTimeOut)
{
    Pty pty;
    ASSERT_NE(Utils::sopen1(pty.name), nullptr);
    rtime = 500000;
    uint8_t buf[8];
    pty.send("ab");
    EXPECT_EQ(sread1(buf, 4), 2);
    EXPECT_EQ(buf[0], 'a');
    EXPECT_EQ(signalnum, 0);
    EXPECT_EQ(sread1(buf, 4), -1);
    EXPECT_EQ(signalnum, 1);

    // rtime 0: a plain read of the count.
    rtime = 0;
    pty.send("wxyz");
    EXPECT_EQ(sread1(buf, 4), 4);
    EXPECT_EQ(buf[3], 'z');
}

TEST_F(Ports, LinesFromPort1AndPort2)
{
    Pty one, two;
    ASSERT_NE(Utils::sopen1(one.name), nullptr);
    ASSERT_NE(Utils::sopen2(two.name), nullptr);
    rtime = 200000;
    one.send("first\r\n\nlast\r\n");
    QByteArray line;
    EXPECT_EQ(get1sline1(line), 6);
    EXPECT_EQ(line, "first");
    EXPECT_EQ(get1sline1(line), 0);
    EXPECT_EQ(line, "");
    EXPECT_EQ(get1sline1(line), 5);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(get1sline1(line), -1);

    two.send("ab\r\ncd\r");
    EXPECT_EQ(xsread2(line), 2);
    EXPECT_EQ(line, "ab");
    EXPECT_EQ(xsread2(line), 2);
    EXPECT_EQ(line, "cd");
    EXPECT_EQ(rtime, 200000); // the per-byte waits leave the reply time-out as it was

    two.send(QByteArray(1500, 'q'));
    EXPECT_EQ(xsread2(line), 1023);
}

TEST_F(Ports, Port2ScriptOperations)
{
    Pty two;
    EXPECT_EQ(Utils::SOpen2(two.name, 6), 0);
    const PortHandle h = spath2;
    EXPECT_EQ(Serial_GetRate(spath2), 76800);
    EXPECT_EQ(cursport2, two.name);
    EXPECT_EQ(Utils::sopen2(QStringLiteral("/dev/other")), h); // an open port 2 is kept

    Utils::SWrite2(QStringLiteral("GPGGA"), 1);
    const uint8_t sum = 'G' ^ 'P' ^ 'G' ^ 'G' ^ 'A';
    char expect[32];
    std::snprintf(expect, sizeof expect, "$GPGGA*%02x\r\n", sum);
    EXPECT_EQ(two.take(int(std::strlen(expect))), QByteArray(expect));
    Utils::SWrite2(QStringLiteral("plain"), 0);
    Utils::SWriteN2(QStringLiteral("Grüße"), 3);
    EXPECT_EQ(two.take(8), QByteArray("plainGr\xc3"));

    ABUFF &a = abuffers[4];
    ASSERT_TRUE(allocate_like(a, 200));
    for (uint32_t i = 0; i < 200; ++i)
        a.ADRESS[i] = i + 256; // the low byte goes
    a.ADRESS[1] = -1;
    Utils::SWriteB2(5, 300); // at most 128 bytes
    const QByteArray sent = two.take(128);
    ASSERT_EQ(sent.size(), 128);
    EXPECT_EQ(uint8_t(sent[0]), 0);
    EXPECT_EQ(uint8_t(sent[1]), 0xFF);
    EXPECT_EQ(uint8_t(sent[127]), 127);
    EXPECT_TRUE(two.take(1).isEmpty());

    two.send("\x01\x02\x03\x04");
    Utils::SReadB2(5, 3);
    EXPECT_EQ(a.ADRESS[0], 1);
    EXPECT_EQ(a.ADRESS[2], 3);
    EXPECT_EQ(a.ADRESS[3], 3 + 256); // untouched
    EXPECT_EQ(a.CPOS, 3u);

    two.send("Grüße\r");
    Utils::SRead2(7);
    EXPECT_EQ(sbuffers[7], QStringLiteral("Grüße"));

    // The pty hands written bytes to the port's side a moment later: wait until both arrived, so the
    // flush has something to drop (otherwise they could land after it).
    two.send("zz");
    for (int i = 0; i < 200 && savb2() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(savb2(), 2);
    Utils::SFlush(2);
    EXPECT_EQ(savb2(), 0);

    Utils::SClose2();
    EXPECT_EQ(spath2, nullptr);
    EXPECT_EQ(setshand(0x03), 0); // closed and no reopen asked for
    EXPECT_EQ(setshand(0x80 | 0x40 | 0x01), 1); // reopened by the kept name, then closed again
    EXPECT_EQ(spath2, nullptr);
    Utils::SRead2(7);
    EXPECT_EQ(sbuffers[7], QString());
    release_all_arrays();
}

TEST_F(Ports, NothingWorksBeforeThePortList)
{
    Pty pty;
    reset_ports(); // program start: no port list yet
    ASSERT_NE(Utils::sopen1(pty.name), nullptr);
    uint8_t b = 0;
    EXPECT_EQ(Serial_Write(spath1, &b, 1), -1);
    EXPECT_EQ(Serial_Read(spath1, &b, 1), -1);
    EXPECT_EQ(Serial_GetSiz(spath1), 0);
    EXPECT_EQ(Serial_Write(nullptr, &b, 1), -1);
    Utils::refreshSerialList();
    EXPECT_EQ(Serial_Write(spath1, &b, 1), 1);
    EXPECT_EQ(pty.take(1), QByteArray(1, '\0'));
    EXPECT_EQ(Serial_Write(nullptr, &b, 1), 0);
    EXPECT_EQ(Serial_Read(nullptr, &b, 1), 0);
}

// The baud index is also the TCP port of a port name that is an address without a port number.
TEST_F(Ports, SetSportTakesTheBaudIndexAsTheTcpPort)
{
    tcp_port = 2345;
    Utils::SetSport(QStringLiteral("/dev/ttyUSB0"), 6, 3);
    EXPECT_EQ(sport1, QStringLiteral("/dev/ttyUSB0")); // stored whole
    EXPECT_EQ(maxbaud, 6);
    EXPECT_EQ(fixbaud, 3);
    EXPECT_EQ(tcp_port, 6);
}

// A loopback TCP peer for the port layer's TCP names.
struct TcpPeer {
    int listenFd = -1, fd = -1;
    int port = 0;
    TcpPeer()
    {
        listenFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listenFd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(listenFd, 1);
        socklen_t len = sizeof a;
        getsockname(listenFd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~TcpPeer()
    {
        if (fd >= 0)
            ::close(fd);
        ::close(listenFd);
    }
    void accept_one() { fd = ::accept(listenFd, nullptr, nullptr); }
};

TEST_F(Ports, TcpAddressNamesRouteEveryPortToTheLink)
{
    struct Case {
        const char *form;
        bool portInName;
    };
    for (const Case c : {Case{"@127.0.0.1", false}, Case{"/dev/cu.@127.0.0.1:%1", true}}) {
        TcpPeer peer;
        tcp_port = c.portInName ? 1 : peer.port;
        const QString name = QString::fromLatin1(c.form).arg(peer.port);
        ASSERT_NE(Utils::sopen1(name), nullptr) << c.form;
        peer.accept_one();
        EXPECT_EQ(hServerSocket, 1);
        // Port 2, whatever its handle, goes to the same link.
        Pty pty;
        ASSERT_NE(Utils::sopen2(pty.name), nullptr);
        const uint8_t out[] = {'h', 'i', 0x11};
        EXPECT_EQ(swrite2(out, 3), 3);
        char got[8] = {};
        EXPECT_EQ(::recv(peer.fd, got, sizeof got, 0), 3);
        EXPECT_EQ(QByteArray(got, 3), QByteArray("hi\x11"));
        EXPECT_EQ(Serial_SetBaud(spath1, 18), 0);
        // Asking how many bytes wait on a silent link answers at once: the frame loop and the device
        // polls ask in every pass (each question once waited 100 ms, so these 50 took five seconds).
        const double asked = GetUs();
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(_gs_srdy1(), 0);
        EXPECT_LT(GetUs() - asked, 2e6);
        ASSERT_EQ(::send(peer.fd, "abc", 3, 0), 3);
        rtime = 500000;
        uint8_t in[4] = {};
        EXPECT_EQ(sread1(in, 3), 3);
        EXPECT_EQ(in[2], 'c');
        // Closing port 1 closes the link.
        sclose1();
        EXPECT_EQ(hServerSocket, 0);
        Utils::CloseSports();
    }
}

// Port 1 opened by one name serves every later open by that name (a TCP address written with "@" or as
// the port menu's "/dev/cu.@" is one name): the same handle, the same connection. Opened by another name
// it is closed first and the new name opened, so the bytes go to the port named, never to the other.
TEST_F(Ports, Port1ServesItsOwnNameAndGivesWayToAnother)
{
    Pty first, second;
    TcpPeer peer;
    tcp_port = peer.port;
    const QString menuForm = QStringLiteral("/dev/cu.@127.0.0.1:%1").arg(peer.port);
    const QString scriptForm = QStringLiteral("@127.0.0.1:%1").arg(peer.port);
    struct Step {
        QString name;
        bool sameHandle; // as the step before
    };
    const Step steps[] = {
        {first.name, false}, {first.name, true}, {second.name, false}, {menuForm, false},
        {scriptForm, true},  {first.name, false},
    };
    PortHandle before = nullptr;
    int accepted = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name.toStdString());
        const PortHandle h = Utils::sopen1(s.name);
        ASSERT_NE(h, nullptr);
        if (s.sameHandle) {
            EXPECT_EQ(h, before);
        }
        if (s.name == menuForm) {
            peer.accept_one();
            ++accepted;
        }
        EXPECT_EQ(Utils::port1_name(), s.name == scriptForm ? menuForm : s.name);
        EXPECT_EQ(hServerSocket != 0, s.name == menuForm || s.name == scriptForm) << "the TCP link open";
        before = h;
    }
    EXPECT_EQ(accepted, 1);
    // The bytes go to the port named last; the others hear nothing.
    EXPECT_EQ(swrite1(QByteArray("to first")), 8);
    EXPECT_EQ(first.take(8), QByteArray("to first"));
    EXPECT_EQ(second.take(1), QByteArray());
    sclose1();
    EXPECT_TRUE(Utils::port1_name().isEmpty());
}

// A non-loopback IPv4 address of this machine, or none.
QByteArray outside_address()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    QByteArray found;
    for (ifaddrs *i = list; i && found.isEmpty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        const in_addr a = reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr;
        if ((ntohl(a.s_addr) >> 24) != 127)
            found = inet_ntoa(a);
    }
    freeifaddrs(list);
    return found;
}

bool connects(const QByteArray &address, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_aton(address.constData(), &a.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The workbench's own port, named "@0.0.0.0", waits for the recorder on loopback only: the machine's other
// addresses refuse. (The scripts' TCPO "0.0.0.0" listens on every address, as scripts ask for.)
TEST_F(Ports, PortServerListensOnLoopbackOnly)
{
    const QByteArray outside = outside_address();
    if (outside.isEmpty())
        GTEST_SKIP() << "this machine has no address besides loopback";
    int port = 0;
    {
        TcpPeer probe; // a free port number, released again
        port = probe.port;
    }
    ASSERT_NE(Utils::sopen1(QStringLiteral("@0.0.0.0:%1").arg(port)), nullptr);
    EXPECT_TRUE(connects("127.0.0.1", port));
    EXPECT_FALSE(connects(outside, port));
    reset_ports();

    ASSERT_EQ(tcp_open("0.0.0.0", port), 0);
    EXPECT_TRUE(connects(outside, port));
}

TEST_F(Ports, PortListFromTheSystemTree)
{
    QTemporaryDir sys, dev;
    auto make = [](const QString &path, const QByteArray &content = {}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    for (const char *n : {"ttyS0", "ttyS1", "ttyUSB10", "ttyUSB2", "ttyACM0", "tty0", "ttyUSB9"})
        QDir(sys.path()).mkdir(QString::fromLatin1(n));
    make(sys.filePath("ttyS0/type"), "4\n");
    make(sys.filePath("ttyS1/type"), "0\n"); // no UART behind it
    for (const char *n : {"ttyS0", "ttyS1", "ttyUSB10", "ttyUSB2", "ttyACM0", "tty0"})
        make(dev.filePath(QString::fromLatin1(n))); // ttyUSB9 has no device node
    const QStringList ports = scan_serial_ports(sys.path(), dev.path());
    EXPECT_EQ(ports, (QStringList{dev.filePath("ttyACM0"), dev.filePath("ttyS0"), dev.filePath("ttyUSB2"),
                                  dev.filePath("ttyUSB10")}));
}

TEST_F(Ports, PortListScanOpensNothing)
{
    // Every port the real scan lists is still free: none was opened (and so none left open or reset).
    reset_ports();
    Utils::refreshSerialList();
    EXPECT_TRUE(serialportok);
    for (const QString &p : serialitems)
        EXPECT_TRUE(p.startsWith(QLatin1String("/dev/tty"))) << qPrintable(p);
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fi : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        EXPECT_FALSE(serialitems.contains(fi.symLinkTarget())) << qPrintable(fi.symLinkTarget());
}

} // namespace
