// The script sockets over POSIX sockets and poll(). The link's state is process-wide, as every port named
// by a TCP address, the script's TCP statements and the eye-tracker server client share one connection.
#include "platform/ports/sockets.h"

#include "engine/timebase.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

int hServerSocket = 0;

namespace {

// UDP socket.
int udp_hServerSocket = 0; // 0 = none made
// The empty datagrams udp_getlen takes off the queue in one call at most.
constexpr int UDP_EMPTIES_PER_LOOK = 1024;
sockaddr_in UDP_SockAddr{};
uint8_t udpbuff[UDP_BUFFER_BYTES];

// TCP link.
int Socket = -1;
int NewSocket = -1;
sockaddr_in SockAddr{};
bool xlisten = false;
bool xaccept = false;
double tcp_time = 0;

void set_nonblocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

QByteArray dotted(const sockaddr_in &a)
{
    const auto *b = reinterpret_cast<const uint8_t *>(&a.sin_addr.s_addr);
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return QByteArray(text);
}

// The first IPv4 address of a host name or dotted address.
bool resolve(const QByteArray &host, in_addr &out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *res = nullptr;
    if (getaddrinfo(host.constData(), nullptr, &hints, &res) != 0 || !res)
        return false;
    out = reinterpret_cast<const sockaddr_in *>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

ConnectTurn connect_turn = nullptr;

// Connects fd (non-blocking) to a within timeoutMs: true when the connection stands. The wait is taken in
// slices with the connect turn between them: a peer that neither accepts nor refuses (a recorder gone
// without a reset) holds the program for seconds, and a running script must hear the stop chord meanwhile.
bool connect_within(int fd, const sockaddr_in &a, int timeoutMs)
{
    set_nonblocking(fd);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd p{fd, POLLOUT, 0};
    for (int waited = 0;; waited += TCP_CONNECT_SLICE_MS) {
        if (waited >= timeoutMs)
            return false;
        const int r = poll(&p, 1, std::min(TCP_CONNECT_SLICE_MS, timeoutMs - waited));
        if (r == 1)
            break;
        if (r < 0 && errno != EINTR)
            return false;
        if (connect_turn && connect_turn())
            return false;
    }
    int err = 0;
    socklen_t len = sizeof err;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

void close_fd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The socket that carries data: the accepted peer of a server, else the connection.
int data_socket()
{
    return xlisten ? NewSocket : Socket;
}

} // namespace

void set_connect_turn(ConnectTurn turn)
{
    connect_turn = turn;
}

void split_port_suffix(QByteArray &address, int32_t &port)
{
    const qsizetype colon = address.indexOf(':');
    if (colon < 0)
        return;
    port = int32_t(std::strtol(address.constData() + colon + 1, nullptr, 10));
    address.truncate(colon);
}

namespace {

// A new socket of the type and the address it is for: the ":port" suffix taken off the address (it
// overrides the port), the host resolved. The descriptor, or -2 (no socket) or -3 (host not found).
int open_socket(QByteArray &address, int32_t &port, int type, sockaddr_in &to)
{
    split_port_suffix(address, port);
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0)
        return -2;
    in_addr host{};
    if (!resolve(address, host)) {
        ::close(fd);
        return -3;
    }
    to = sockaddr_in{};
    to.sin_family = AF_INET;
    to.sin_addr = host;
    to.sin_port = htons(uint16_t(port));
    return fd;
}

} // namespace

// ---- UDP ----

int32_t udp_open(QByteArray address, int32_t port)
{
    // Opening again replaces the socket; the old one is closed rather than leaked.
    udp_close();
    const int fd = open_socket(address, port, SOCK_DGRAM, UDP_SockAddr);
    if (fd < 0)
        return fd;
    if (address == "0.0.0.0") {
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, reinterpret_cast<const sockaddr *>(&UDP_SockAddr), sizeof UDP_SockAddr) != 0) {
            ::close(fd);
            return -4;
        }
    }
    udp_hServerSocket = fd;
    return 0;
}

void udp_close()
{
    if (udp_hServerSocket > 0) {
        shutdown(udp_hServerSocket, SHUT_WR);
        ::close(udp_hServerSocket);
    }
    udp_hServerSocket = 0;
}

int32_t udp_getlen(QByteArray *sender)
{
    if (udp_hServerSocket <= 0)
        return 0;
    set_nonblocking(udp_hServerSocket);
    sockaddr_in from{};
    ssize_t n = -1;
    // An empty datagram at the head of the queue is taken off: it carries nothing to read, and left
    // there it would hide every datagram behind it for ever (a script polling for data would wait
    // without end). A burst of them is worked off over several calls.
    for (int empties = 0; empties < UDP_EMPTIES_PER_LOOK; ++empties) {
        socklen_t fromlen = sizeof from;
        // MSG_TRUNC gives the datagram's whole size even where it is longer than the buffer.
        n = recvfrom(udp_hServerSocket, udpbuff, sizeof udpbuff, MSG_PEEK | MSG_TRUNC,
                     reinterpret_cast<sockaddr *>(&from), &fromlen);
        if (n != 0)
            break;
        recv(udp_hServerSocket, udpbuff, sizeof udpbuff, MSG_DONTWAIT);
    }
    if (n <= 0)
        return 0;
    if (sender)
        *sender = dotted(from);
    return int32_t(std::min<ssize_t>(n, UDP_BUFFER_BYTES));
}

int32_t udp_read(int32_t count, uint8_t *buf)
{
    if (udp_hServerSocket <= 0 || count == 0)
        return 0;
    const ssize_t n = recv(udp_hServerSocket, udpbuff, sizeof udpbuff, MSG_DONTWAIT | MSG_TRUNC);
    if (n <= 0 || n > UDP_READ_BYTES)
        return 0;
    std::memcpy(buf, udpbuff, size_t(n));
    return int32_t(n);
}

int32_t udp_write_bytes(const QByteArray &bytes)
{
    if (udp_hServerSocket <= 0)
        return -1;
    if (bytes.isEmpty())
        return -2;
    if (bytes.size() > UDP_BUFFER_BYTES)
        return -3;
    return int32_t(sendto(udp_hServerSocket, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr *>(&UDP_SockAddr), sizeof UDP_SockAddr));
}

// ---- TCP ----

int32_t tcp_open(QByteArray address, int32_t port, ListenScope scope)
{
    // Opening again replaces the link; the old one is closed first so no socket is leaked.
    tcp_close();
    const int fd = open_socket(address, port, SOCK_STREAM, SockAddr);
    if (fd < 0)
        return fd;
    xlisten = false;
    xaccept = false;
    bool ok;
    if (address == "0.0.0.0") {
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in local = SockAddr;
        if (scope == ListenScope::Loopback)
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) == 0 && listen(fd, 3) == 0;
        xlisten = true;
        NewSocket = -1;
    } else {
        ok = connect_within(fd, SockAddr, TCP_CONNECT_TIMEOUT_MS);
    }
    if (!ok) {
        ::close(fd);
        xlisten = false;
        return -4;
    }
    set_nonblocking(fd);
    // Recorder commands are a few bytes each: send them at once.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Socket = fd;
    hServerSocket = 1;
    return 0;
}

int32_t tcp_close()
{
    if (!hServerSocket)
        return 0;
    if (Socket >= 0)
        shutdown(Socket, SHUT_WR);
    close_fd(Socket);
    close_fd(NewSocket);
    xlisten = false;
    xaccept = false;
    hServerSocket = 0;
    return 1;
}

int32_t tcp_getlen(QByteArray *address, int32_t cap, int wait_ms)
{
    if (Socket < 0) {
        if (address)
            address->clear();
        return 0;
    }
    if (xlisten && !xaccept) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = accept(Socket, reinterpret_cast<sockaddr *>(&peer), &len);
        if (fd < 0) {
            if (address)
                address->clear();
            return 0;
        }
        set_nonblocking(fd);
        NewSocket = fd;
        SockAddr = peer;
        tcp_time = GetMs();
        xaccept = true;
    }
    const int fd = data_socket();
    int32_t result = 0;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, std::max(0, wait_ms)) == 1) {
        // The true count of waiting bytes: a reader that needs more than one peek's worth (a card block)
        // must see it, or it would wait for ever.
        int waiting = 0;
        uint8_t probe;
        const ssize_t peeked = recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked > 0 && ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
            tcp_time = GetMs();
            result = std::min(waiting, cap);
        } else {
            result = peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK ? -1 : 0;
            if (xlisten && xaccept && GetMs() - tcp_time > TCP_PEER_IDLE_MS) {
                close_fd(NewSocket);
                xaccept = false;
            }
        }
    }
    if (address)
        *address = dotted(SockAddr);
    return result;
}

int32_t tcp_read(uint8_t *buf, int32_t len)
{
    const int fd = data_socket();
    if (Socket < 0 || len <= 0)
        return -1;
    if (fd < 0)
        return 0;
    const ssize_t n = recv(fd, buf, size_t(len), MSG_DONTWAIT);
    return n > 0 ? int32_t(n) : 0;
}

bool tcp_gone()
{
    const int fd = data_socket();
    if (Socket < 0 || fd < 0)
        return false;
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) != 1)
        return false;
    if (p.revents & (POLLERR | POLLNVAL))
        return true;
    // The end of the stream reads as a receive of nothing; bytes still waiting are read first.
    uint8_t probe;
    const ssize_t n = recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool tcp_hung_up()
{
    const int fd = data_socket();
    if (Socket < 0 || fd < 0)
        return false;
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

int32_t tcp_write(const uint8_t *buf, int32_t len)
{
    const int fd = data_socket();
    if (Socket < 0)
        return -1;
    if (fd < 0)
        return 0;
    int32_t sent = 0;
    while (sent < len) {
        const ssize_t n = send(fd, buf + sent, size_t(len - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += int32_t(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full send queue: wait for room, but never without end.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, TCP_CONNECT_TIMEOUT_MS) == 1)
                continue;
        }
        break;
    }
    return sent;
}
