// The script sockets on loopback, from the socket layer and from scripts: UDP both ways, the TCP client
// and the TCP server on the address a script names, and what the reads store.
#include "platform/ports/sockets.h"

#include "engine/arrays.h"
#include "shell/subsystems.h"
#include "tests/engine/compile_fixture.h"
#include "tests/support/Tclrun.h"

#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

// How long the test's peer waits for tclrun's next word: a bound for a run that went wrong, long enough for
// a tclrun built with the sanitizers to start on a machine busy with other tests.
constexpr int kPeerWaitMs = 60000;

// The TCP link opened to a peer listening on loopback: the listening socket and the accepted peer.
bool linked_peer(int &server, int &peer)
{
    uint16_t port = 0;
    server = bound_socket(SOCK_STREAM, port);
    listen(server, 1);
    if (tcp_open("127.0.0.1", port) != 0)
        return false;
    peer = ::accept(server, nullptr, nullptr);
    return true;
}

// A free loopback port (bound, then released).
uint16_t free_port(int type)
{
    uint16_t port = 0;
    ::close(bound_socket(type, port));
    return port;
}

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

QByteArray receive(int fd, int timeoutMs = 2000)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1)
        return {};
    char buf[20000];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? QByteArray(buf, n) : QByteArray();
}

// A script line that prints array n's size and its first count elements: "size: e1 e2 ...".
QString dump(int n, int count)
{
    QString line = QStringLiteral("PRINT a%1[-1], \":\"").arg(n);
    for (int i = 1; i <= count; ++i)
        line += QStringLiteral(", \" \", a%1[%2]").arg(n).arg(i);
    return line + QStringLiteral(", \"\\n\"\n");
}

class Sockets : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        install_subsystems();
    }
    void TearDown() override
    {
        tcp_close();
        udp_close();
        release_all_arrays();
        ScriptFixture::TearDown();
    }
    // Runs a script and checks that it ended without an error.
    QString runOk(const QString &text)
    {
        const QString out = run(text);
        EXPECT_EQ(ex->rterror, NO_RTERROR) << qPrintable(text);
        return out;
    }
};

TEST_F(Sockets, PortSuffixOverridesThePort)
{
    QByteArray a = "host.example:6000";
    int32_t port = 5;
    split_port_suffix(a, port);
    EXPECT_EQ(a, "host.example");
    EXPECT_EQ(port, 6000);
    QByteArray b = "10.0.0.1";
    split_port_suffix(b, port);
    EXPECT_EQ(port, 6000);
}

TEST_F(Sockets, UdpSendFromScript)
{
    uint16_t port = 0;
    const int peer = bound_socket(SOCK_DGRAM, port);
    runOk(QStringLiteral("UDPO \"127.0.0.1:%1\", 1\n"
                         "SET ALEN a3, 4\na3[1] = 65\na3[2] = 300\na3[3] = -1\na3[4] = 70000\n"
                         "UDPW 3\nUDPS \"Grüße\"\nEND\n")
              .arg(port));
    EXPECT_EQ(receive(peer), QByteArray("A,\xff\x00", 4)); // 70000 is outside 16 bits: 0
    EXPECT_EQ(receive(peer), QByteArray("Gr\xc3\xbc\xc3\x9f" "e"));
    ::close(peer);
}

TEST_F(Sockets, UdpReceiveIntoArraysAndStrings)
{
    const uint16_t port = free_port(SOCK_DGRAM);
    ASSERT_EQ(udp_open("0.0.0.0", port), 0);
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in to = loopback(port);
    auto send = [&](const QByteArray &d) {
        ASSERT_EQ(sendto(sender, d.constData(), size_t(d.size()), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to),
                  d.size());
        pollfd p{sender, 0, 0};
        poll(&p, 1, 50);
    };
    send(QByteArray("\x01\x02\x00\xff", 4));
    EXPECT_EQ(runOk("NFORMAT = 1.0\nUDPR 5\n" + dump(5, 4) + "END\n"), QStringLiteral("4: 1 2 0 255\n"));

    send("text\xe4\0rest");
    runOk(QStringLiteral("UDPR -2\nEND\n"));
    EXPECT_EQ(sbuffers[1], QStringLiteral("text\u2030")); // Mac Roman, up to the zero byte

    send(QByteArray(300, 'x'));
    // Too long for one read: consumed, nothing stored.
    EXPECT_EQ(runOk("NFORMAT = 1.0\nPRINT UDPN, \" \", UDPA\nUDPR 200\nPRINT \" \", UDPN, \"\\n\"\n" + dump(1, 0) + "END\n"),
              QStringLiteral("300 127.0.0.1 0\n0:\n"));
    // Nothing waits.
    EXPECT_EQ(runOk("NFORMAT = 1.0\nSET ALEN a1, 3\nUDPR 0\n" + dump(1, 0) + "END\n"), QStringLiteral("0:\n"));
    ::close(sender);
}

TEST_F(Sockets, TcpClientFromScript)
{
    int server = -1, peer = -1;
    ASSERT_TRUE(linked_peer(server, peer));
    runOk(QStringLiteral("TCPW 300\nTCPW -1\nTCPS \"ok\"\nEND\n"));
    EXPECT_EQ(receive(peer), QByteArray("\x2c\xffok"));

    // A short read keeps what came.
    ASSERT_EQ(::send(peer, "xyz", 3, 0), 3);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(runOk("NFORMAT = 1.0\nPRINT TCPN, \" \", TCPA, \"\\n\"\nTCPR 4\nTCPR -3\n" + dump(4, 3) + "END\n"),
              QStringLiteral("3 127.0.0.1\n3: 120 121 122\n"));
    EXPECT_EQ(sbuffers[2], QString()); // nothing more waited: the string is empty after 100 ms
    EXPECT_LT(t.elapsed(), 2000);

    // The link stays open after the run; TCPC closes it.
    EXPECT_EQ(hServerSocket, 1);
    runOk(QStringLiteral("TCPC\nEND\n"));
    EXPECT_EQ(hServerSocket, 0);
    ::close(peer);
    ::close(server);
}

TEST_F(Sockets, LargeWaitingCountIsNotCappedForThePortLayer)
{
    int server = -1, peer = -1;
    ASSERT_TRUE(linked_peer(server, peer));
    ASSERT_EQ(::send(peer, QByteArray(600, 'b').constData(), 600, 0), 600);
    poll(nullptr, 0, 50);
    EXPECT_EQ(tcp_getlen(nullptr), TCP_PEEK_BYTES);
    EXPECT_EQ(tcp_getlen(nullptr, INT32_MAX), 600);
    uint8_t buf[700];
    EXPECT_EQ(tcp_read(buf, 700), 600);
    ::close(peer);
    // The peer went away: a write never raises SIGPIPE, a read gives nothing.
    poll(nullptr, 0, 50);
    for (int i = 0; i < 3; ++i)
        tcp_write(buf, 100);
    EXPECT_LE(tcp_getlen(nullptr), 0);
    ::close(server);
}

TEST_F(Sockets, TcpServerOnTheScriptsAddress)
{
    const uint16_t port = free_port(SOCK_STREAM);
    // No peer yet: nothing waits and there is no address.
    EXPECT_EQ(runOk(QStringLiteral("NFORMAT = 1.0\nTCPO \"0.0.0.0\", %1\nPRINT TCPN, \"[\", TCPA, \"]\"\nEND\n").arg(port)),
              QStringLiteral("0[]"));
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = loopback(port);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
    ASSERT_EQ(::send(client, "hello", 5, 0), 5);
    poll(nullptr, 0, 50);
    EXPECT_EQ(runOk("NFORMAT = 1.0\nPRINT TCPA, \"\\n\"\nTCPR 6\nTCPS \"back\"\n" + dump(6, 5) + "END\n"),
              QStringLiteral("127.0.0.1\n5: 104 101 108 108 111\n"));
    EXPECT_EQ(receive(client), QByteArray("back"));
    ::close(client);
}

TEST_F(Sockets, ServerDropsASilentPeerThatClosed)
{
    const uint16_t port = free_port(SOCK_STREAM);
    ASSERT_EQ(tcp_open("0.0.0.0", port), 0);
    const int first = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = loopback(port);
    ASSERT_EQ(::connect(first, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
    poll(nullptr, 0, 20);
    EXPECT_EQ(tcp_getlen(nullptr), 0); // accepted; nothing sent yet
    ::close(first);
    const int second = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(second, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
    ASSERT_EQ(::send(second, "2", 1, 0), 1);
    // The first peer is kept for 20 s after its last data, so the second waits in the queue.
    EXPECT_EQ(tcp_getlen(nullptr), 0);
    ::close(second);
}

TEST_F(Sockets, RefusedConnectEndsTheRunAfterTheAlert)
{
    const uint16_t port = free_port(SOCK_STREAM);
    run(QStringLiteral("TCPO \"127.0.0.1\", %1\nPRINT \"after\"\nEND\n").arg(port));
    EXPECT_EQ(ex->rterror, RT_IO_ERROR);
    ASSERT_FALSE(headless.alerts.empty());
    EXPECT_EQ(headless.alerts.front().title, QStringLiteral("Error"));
    EXPECT_EQ(headless.alerts.front().text, QStringLiteral("TCP : -4"));
    EXPECT_EQ(hServerSocket, 0);
}

TEST_F(Sockets, UnknownHostAndNoLink)
{
    EXPECT_EQ(tcp_open("no-such-host.invalid", 1), -3);
    EXPECT_EQ(hServerSocket, 0);
    uint8_t b = 0;
    EXPECT_EQ(tcp_read(&b, 1), -1);
    EXPECT_EQ(tcp_write(&b, 1), -1);
    EXPECT_EQ(tcp_getlen(nullptr), 0);
    EXPECT_EQ(tcp_close(), 0);
    EXPECT_EQ(udp_write_bytes("x"), -1);
    EXPECT_EQ(udp_getlen(nullptr), 0);
}

// The same reads through tclrun, as a user runs a script against a peer on loopback: whatever number names
// the target, every UDPR and TCPR takes what waits off the queue, so the next read gets the next data.
// Array 0 and numbers above 100 fill array 1, string variables outside 1..100 fill s1.
TEST(SocketsThroughTclrun, EveryTargetNumberTakesTheDataOffTheQueue)
{
    struct Read {
        const char *n;       // the operand of UDPR or TCPR
        QByteArray data;     // what the peer sends for it
        const char *target;  // the array or string variable it fills: "a1" or "sN"
        const char *printed; // what the script prints of that target
    };
    const Read reads[] = {
        {"0", "abc", "a1", "3: 97 98 99"},
        {"200", "de", "a1", "2: 100 101"},
        {"101", QByteArray("f\0", 2), "a1", "2: 102 0"},
        {"-150", "text", "s1", "text"},
        {"-2", "two", "s2", "two"},
    };
    auto show = [](const Read &r) {
        if (r.target[0] == 's')
            return QStringLiteral("PRINT %1, \"\\n\"\n").arg(QLatin1String(r.target));
        return dump(1, int(r.data.size()));
    };
    for (const char *kind : {"UDP", "TCP"}) {
        SCOPED_TRACE(kind);
        const bool udp = kind[0] == 'U';
        uint16_t port = 0;
        const int peer = bound_socket(udp ? SOCK_DGRAM : SOCK_STREAM, port);
        if (!udp) {
            ASSERT_EQ(listen(peer, 1), 0);
        }
        // The script says "go" and then, before each read, waits until something waits; after each read it
        // asks for the next piece, so that TCP never runs two pieces together.
        QString script = QStringLiteral("NFORMAT = 1.0\n%1O \"127.0.0.1:%2\", 0\n%1S \"go\"\n").arg(QLatin1String(kind)).arg(port);
        for (const Read &r : reads)
            script += QStringLiteral("GOSUB :wait\n%1R %2\n").arg(QLatin1String(kind), QLatin1String(r.n)) + show(r) +
                      QStringLiteral("%1S \"next\"\n").arg(QLatin1String(kind));
        script += QStringLiteral("PRINT \"left \", %1N, \"\\n\"\nEND\n:wait\nIF %1N = 0\nTHEN GOTO :wait\nENDIF\nRETURN\n")
                      .arg(QLatin1String(kind));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        tclrun_support::Tclrun tclrun(dir);
        tclrun.start(script);
        // The peer: the script's first words tell where it is (UDP) or come over the accepted link (TCP).
        int link = peer;
        sockaddr_in from{};
        if (!udp) {
            pollfd p{peer, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, kPeerWaitMs), 1);
            link = ::accept(peer, nullptr, nullptr);
        }
        auto heard = [&](const QByteArray &want) {
            pollfd p{link, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, kPeerWaitMs), 1) << want.constData();
            char buf[64];
            socklen_t len = sizeof from;
            const ssize_t got = recvfrom(link, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            EXPECT_EQ(QByteArray(buf, int(std::max<ssize_t>(got, 0))), want);
        };
        heard("go");
        QString expected;
        for (const Read &r : reads) {
            const ssize_t sent = udp ? sendto(link, r.data.constData(), size_t(r.data.size()), 0,
                                              reinterpret_cast<const sockaddr *>(&from), sizeof from)
                                     : ::send(link, r.data.constData(), size_t(r.data.size()), 0);
            ASSERT_EQ(sent, r.data.size());
            heard("next");
            expected += QString::fromLatin1(r.printed) + u'\n';
        }
        const auto result = tclrun.finish();
        EXPECT_EQ(result.status, 0) << qPrintable(result.err);
        EXPECT_EQ(result.out, expected + QStringLiteral("left 0\n"));
        if (link != peer)
            ::close(link);
        ::close(peer);
    }
}

// An empty datagram at the head of the queue, through tclrun against a loopback peer: UDPN takes it off and
// shows the datagram with data behind it, and so does UDPR, which receives that datagram; two empties in a
// row go the same way. The peer also listens for TCP, over which it tells the script that the second batch
// is on its way, so the script reads it with UDPR alone.
TEST(SocketsThroughTclrun, AnEmptyDatagramIsTakenOffTheQueue)
{
    uint16_t udpPort = 0, tcpPort = 0;
    const int udpPeer = bound_socket(SOCK_DGRAM, udpPort);
    const int tcpPeer = bound_socket(SOCK_STREAM, tcpPort);
    ASSERT_EQ(listen(tcpPeer, 1), 0);
    // Each wait gives up after 10 s, so a datagram that never shows ends the run with a word.
    const QString script =
        QStringLiteral("NFORMAT = 1.0\nUDPO \"127.0.0.1:%1\", 0\nTCPO \"127.0.0.1:%2\", 0\nUDPS \"go\"\n"
                       "TIME = 0\n:u\nIF TIME > 10000 GOTO :ud\nIF UDPN = 0 GOTO :u\n:ud\n"
                       "PRINT \"UDPN \", UDPN, \"\\n\"\nUDPR 1\n")
            .arg(udpPort)
            .arg(tcpPort) +
        dump(1, 3) +
        QStringLiteral("UDPS \"next\"\nTIME = 0\n:t\nIF TIME > 10000 GOTO :td\nIF TCPN = 0 GOTO :t\n:td\n"
                       "TCPR 2\nUDPR 1\n") +
        dump(1, 2) + QStringLiteral("PRINT \"left \", UDPN, \"\\n\"\nEND\n");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tclrun_support::Tclrun tclrun(dir);
    tclrun.start(script);
    pollfd p{tcpPeer, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kPeerWaitMs), 1);
    const int link = ::accept(tcpPeer, nullptr, nullptr);
    sockaddr_in from{};
    auto heard = [&](const QByteArray &want) {
        pollfd q{udpPeer, POLLIN, 0};
        ASSERT_EQ(poll(&q, 1, kPeerWaitMs), 1) << want.constData();
        char buf[64];
        socklen_t len = sizeof from;
        const ssize_t got = recvfrom(udpPeer, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        EXPECT_EQ(QByteArray(buf, int(std::max<ssize_t>(got, 0))), want);
    };
    auto send = [&](const QByteArray &data) {
        ASSERT_EQ(sendto(udpPeer, data.constData(), size_t(data.size()), 0, reinterpret_cast<const sockaddr *>(&from),
                         sizeof from),
                  data.size());
    };
    heard("go");
    send({});
    send("abc");
    heard("next");
    send({});
    send({});
    send("de");
    ASSERT_EQ(::send(link, "k", 1, 0), 1);
    const auto result = tclrun.finish();
    EXPECT_EQ(result.status, 0) << qPrintable(result.err);
    EXPECT_EQ(result.out, QStringLiteral("UDPN 3\n3: 97 98 99\n2: 100 101\nleft 0\n"));
    ::close(link);
    ::close(tcpPeer);
    ::close(udpPeer);
}

} // namespace
