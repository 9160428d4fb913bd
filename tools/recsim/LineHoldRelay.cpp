// The relay's thread: one poll loop over its listener, the host's connection and the recorder's, with the
// recorder's bytes in a queue of pieces, each with the moment it may pass.
#include "LineHoldRelay.h"

#include "loopback_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace {

double now_us()
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

void close_fd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Sends all of bytes; false when the peer has gone.
bool send_all(int fd, const char *bytes, size_t n)
{
    while (n > 0) {
        const ssize_t sent = ::send(fd, bytes, n, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes += sent;
        n -= size_t(sent);
    }
    return true;
}

struct Piece {
    double dueUs;
    std::vector<char> bytes;
};

} // namespace

LineHoldRelay::LineHoldRelay(const QString &target, int ms, Hold how, int listenPort, int delay)
    : holdMs(ms), delayMs(delay), hold(how)
{
    const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    targetPort = colon > 0 ? target.mid(colon + 1).toInt(&ok) : 0;
    if (!ok || targetPort <= 0 || targetPort > 65535)
        throw std::runtime_error("relay: no port in the recorder's address");
    if (pipe2(wakeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("relay: no pipe");
    listenFd = listen_on_loopback(listenPort, port);
    if (listenFd < 0) {
        close_fd(wakeFds[0]);
        close_fd(wakeFds[1]);
        throw std::runtime_error("relay: no listening socket");
    }
    worker = std::thread([this] { run(); });
}

LineHoldRelay::~LineHoldRelay()
{
    stopping = true;
    const char b = 0;
    (void)!write(wakeFds[1], &b, 1);
    worker.join();
    close_fd(listenFd);
    close_fd(wakeFds[0]);
    close_fd(wakeFds[1]);
}

void LineHoldRelay::run()
{
    int host = -1, recorder = -1;
    bool recorderClosed = false;
    std::deque<Piece> held;
    // AtCarriageReturn: what came after the last CR, waiting for the next CR or for its time.
    Piece tail{0, {}};
    char buf[4096];
    // What the host sent before it went still reaches the recorder: a host that closes its connection
    // and connects again at once (STOP REC's "#", then the next statement's identification) has its
    // last command in this connection's queue, unread when the new connection is taken first.
    const auto forwardLastWords = [&] {
        if (host < 0 || recorder < 0)
            return;
        for (ssize_t n = ::recv(host, buf, sizeof buf, MSG_DONTWAIT); n > 0; n = ::recv(host, buf, sizeof buf, MSG_DONTWAIT))
            if (!send_all(recorder, buf, size_t(n)))
                return;
    };
    const auto dropPair = [&] {
        close_fd(host);
        // What the recorder sent that is left unread is taken first: a socket closed with bytes unread
        // resets its connection, and the recorder might lose what it had not yet read of ours.
        if (recorder >= 0)
            while (::recv(recorder, buf, sizeof buf, MSG_DONTWAIT) > 0) {
            }
        close_fd(recorder);
        held.clear();
        tail.bytes.clear();
        recorderClosed = false;
    };
    // The packet after the last CR goes as it is once its time has come (or the recorder closed).
    const auto sendTail = [&](bool now) {
        if (!tail.bytes.empty() && (now || tail.dueUs <= now_us())) {
            held.push_back({held.empty() ? tail.dueUs : std::max(tail.dueUs, held.back().dueUs), std::move(tail.bytes)});
            tail.bytes.clear();
        }
    };
    while (!stopping) {
        int timeoutMs = 20;
        if (!held.empty())
            timeoutMs = std::clamp(int((held.front().dueUs - now_us()) / 1000.0) + 1, 0, 20);
        if (!tail.bytes.empty())
            timeoutMs = std::min(timeoutMs, std::clamp(int((tail.dueUs - now_us()) / 1000.0) + 1, 0, 20));
        pollfd p[4] = {{wakeFds[0], POLLIN, 0}, {listenFd, POLLIN, 0}, {host, POLLIN, 0},
                       {recorderClosed ? -1 : recorder, POLLIN, 0}};
        poll(p, 4, timeoutMs);
        if (stopping)
            break;
        if (p[1].revents & POLLIN) {
            // A new connection from the host replaces the one before, as a bridge serves one host.
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                forwardLastWords();
                dropPair();
                host = fd;
                const int one = 1;
                setsockopt(host, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                recorder = connect_to_loopback(targetPort);
                if (recorder < 0)
                    close_fd(host);
            }
            continue;
        }
        if (host >= 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(host, buf, sizeof buf, 0);
            if (n <= 0 || !send_all(recorder, buf, size_t(n)))
                dropPair();
            continue;
        }
        if (recorder >= 0 && !recorderClosed && (p[3].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(recorder, buf, sizeof buf, 0);
            if (n <= 0) {
                recorderClosed = true; // what is held still passes, then the host's side closes
                sendTail(true);
            } else if (hold == Hold::AtCarriageReturn) {
                // The moment a piece that came now may pass: after the delay of every piece.
                const double due = now_us() + delayMs * 1000.0;
                const double after = held.empty() ? due : held.back().dueUs;
                const char *begin = buf, *end = buf + n;
                const auto lastCr = std::find(std::make_reverse_iterator(end), std::make_reverse_iterator(begin), '\r');
                if (lastCr.base() != begin) {
                    // The waiting packet with everything up to the last CR passes after the delay.
                    std::vector<char> packet = std::move(tail.bytes);
                    packet.insert(packet.end(), begin, lastCr.base());
                    tail.bytes.clear();
                    held.push_back({std::max(due, after), std::move(packet)});
                    begin = lastCr.base();
                }
                if (begin < end) {
                    if (tail.bytes.empty())
                        tail.dueUs = due + holdMs * 1000.0;
                    tail.bytes.insert(tail.bytes.end(), begin, end);
                }
            } else {
                const double due = now_us() + delayMs * 1000.0;
                const double after = held.empty() ? due : held.back().dueUs;
                const char *begin = buf, *end = buf + n;
                const char *lineEnd = std::find(begin, end, '\n');
                const char *split = lineEnd == end ? end : lineEnd + 1;
                held.push_back({std::max(due, after), std::vector<char>(begin, split)});
                if (split < end)
                    held.push_back({std::max(due + holdMs * 1000.0, after), std::vector<char>(split, end)});
            }
        }
        sendTail(false);
        while (!held.empty() && held.front().dueUs <= now_us()) {
            const std::vector<char> &bytes = held.front().bytes;
            if (!bytes.empty() && !send_all(host, bytes.data(), bytes.size())) {
                dropPair();
                break;
            }
            held.pop_front();
        }
        if (recorderClosed && held.empty() && tail.bytes.empty() && host >= 0)
            dropPair();
    }
    dropPair();
}
