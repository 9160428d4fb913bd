// The simulated recorder's thread: one poll loop over its link, a line parser for the command lines and
// the card and online modes that the commands switch on.
#include "RecorderSimulator.h"

#include "loopback_socket.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

// Image bytes in one card block. The 16-bit sum goes after them, big-endian, so 258 bytes leave
// per block.
constexpr int BLOCK_DATA = 256;
// The battery and name texts' field.
constexpr int TEXT_FIELD = 32;
// Counts as an acknowledgement only when no command line has begun; inside a line it is kept like
// any other byte.
constexpr uint8_t ACK = 0x11;
// The bursts of a flash read's endless answer, and of a device that sends without pause: one that keeps
// the link's buffer full whenever it has room.
constexpr int FLASH_BURST = 64;
constexpr int NOISE_BURST = 1 << 16;

// Microseconds on the steady clock, so a change of the system time cannot upset the pacing. Only
// differences between two calls mean anything.
double now_us()
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// The flags are read first so that the others survive. The single worker thread relies on this
// mode: a read, write or accept that cannot proceed must return instead of stalling the loop.
void nonblocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

} // namespace

// Byte i of the pattern depends on i alone, so a test can compute what it expects: byte 36 is (36
// * 31 + 7) & 0xFF = 1123 & 0xFF = 0x63. An image under 36 bytes holds the pattern only, without a
// header.
QByteArray RecorderSimulator::makeCard(uint32_t len)
{
    QByteArray card(qsizetype(len), '\0');
    auto *p = reinterpret_cast<uint8_t *>(card.data());
    for (uint32_t i = 0; i < len; ++i)
        p[i] = uint8_t((i * 31 + 7) & 0xFF);
    if (len >= 36) {
        std::memset(p, 0, 36);
        qToBigEndian<uint16_t>(0x4AFC, p);
        qToBigEndian<uint16_t>(36, p + 2);
        qToBigEndian<uint16_t>(36, p + 4);
        qToBigEndian<uint32_t>(len, p + 8);
    }
    return card;
}

// Rewrites the big-endian length that makeCard puts in bytes 8 to 11; an image too short to hold
// that field stays as it is.
void RecorderSimulator::setClaimedLength(QByteArray &card, uint32_t len)
{
    if (card.size() >= 12)
        qToBigEndian<uint32_t>(len, reinterpret_cast<uint8_t *>(card.data()) + 8);
}

RecorderSimulator::RecorderSimulator(Link l, RecorderSimConfig config) : link(l), cfg(std::move(config))
{
    // No descriptor of the simulator goes to a program the test starts (tclrun): a pseudo-terminal's
    // master held open there would keep the line up after the simulator hung up.
    if (pipe2(wakeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("simulator: no pipe");
    if (link == Link::Pty) {
        int slave = -1;
        char name[256] = {};
        if (openpty(&masterFd, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("simulator: no pseudo-terminal");
        // The workbench opens the slave itself; a raw line from the start keeps echo off meanwhile.
        termios t{};
        // Raw mode matters for the data too: with a terminal's usual input settings a CR in a
        // reply would arrive as LF, and control bytes in card blocks or frames would be acted on
        // instead of delivered.
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        ::close(slave);
        fcntl(masterFd, F_SETFD, FD_CLOEXEC);
        nonblocking(masterFd);
        // Both names now hold the same descriptor, so whoever closes it must do so through one of
        // them only. With peerFd set from the start, run() does not try to accept a connection on
        // this link.
        peerFd = masterFd;
        port = QString::fromLocal8Bit(name);
    } else {
        listenFd = listen_on_loopback(cfg.tcpPort, port);
        if (listenFd < 0)
            throw std::runtime_error("simulator: no listening socket");
        // run() calls accept without checking that a connection is waiting, so the call has to
        // fail at once when there is none.
        nonblocking(listenFd);
    }
    // The thread starts last because run() uses the descriptors set up above.
    worker = std::thread([this] { run(); });
}

RecorderSimulator::~RecorderSimulator()
{
    // The flag is set before the byte is written, so the loop finds it when the pipe wakes it. The
    // descriptors are closed only after the join, when the worker can no longer be using them.
    stopping = true;
    const char b = 0;
    (void)!write(wakeFds[1], &b, 1);
    worker.join();
    if (link == Link::Tcp && peerFd >= 0)
        ::close(peerFd);
    for (int fd : {masterFd, listenFd, wakeFds[0], wakeFds[1]})
        if (fd >= 0)
            ::close(fd);
}

// Returns a copy taken under the lock, as the worker may be appending. It also holds bytes that
// never become a command line, such as acknowledgements, bootloader blocks and flash data.
QByteArray RecorderSimulator::received() const
{
    std::lock_guard<std::mutex> g(lock);
    return log;
}

// A line is entered here before it is acted on, so a test that has seen the reply to a command
// also finds the command.
QList<QByteArray> RecorderSimulator::commands() const
{
    std::lock_guard<std::mutex> g(lock);
    return lines;
}

// Empties the logs only. The command count goes on, so dropAfterCommands and silentCommandsUntil
// still count from the simulator's start.
void RecorderSimulator::clearLog()
{
    std::lock_guard<std::mutex> g(lock);
    log.clear();
    lines.clear();
}

// Runs only while there is no peer, so one connection is served at a time and others wait in the
// listener's queue. A half-received line or unsent bytes of the old connection must not reach the
// new one.
bool RecorderSimulator::accept_peer()
{
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    nonblocking(fd);
    const int one = 1;
    // Small writes leave at once instead of being gathered by TCP, which would blur the pauses
    // that the pacing puts between bytes.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    peerFd = fd;
    ++accepted;
    pending.clear();
    outbox.clear();
    cardMode = false;
    onlineMode = false;
    return true;
}

// On TCP the listener stays open, so the workbench can connect again. Setting peerFd to -1 also
// ends the loops in handle_bytes and the send functions.
void RecorderSimulator::drop_link()
{
    if (link == Link::Tcp) {
        ::close(peerFd);
        peerFd = -1;
        outbox.clear();
    } else {
        // A pseudo-terminal cannot be unplugged and plugged again: the simulator goes silent for good.
        mute();
    }
    cardMode = false;
    onlineMode = false;
}

// Nothing sets silent back, so this lasts for the simulator's life. The link stays open, and
// incoming bytes are still read and logged.
void RecorderSimulator::mute()
{
    cfg.silent = true;
    cardMode = false;
    onlineMode = false;
}

// Only asks: the worker closes the descriptors itself, so none is closed under a call in progress.
// The link may therefore still be open for a moment after this returns.
void RecorderSimulator::kill()
{
    killRequested = true;
    const char b = 0;
    (void)!write(wakeFds[1], &b, 1);
}

// Runs on the worker thread. On a pseudo-terminal peerFd equals masterFd, so the loop only clears
// it and the master is closed once, below. With every descriptor at -1, run() does nothing more
// than wait for the destructor.
void RecorderSimulator::hang_up()
{
    for (int *fd : {&peerFd, &listenFd}) {
        if (*fd >= 0 && *fd != masterFd)
            ::close(*fd);
        *fd = -1;
    }
    if (masterFd >= 0)
        ::close(masterFd);
    masterFd = -1;
    outbox.clear();
    cardMode = false;
    onlineMode = false;
}

// Each round waits on the wake-up pipe and on the peer, or on the listener when there is no peer.
// Input comes before a hang-up, and both before output. New stream data is made only once the
// outbox is empty, so a slow reader cannot make it grow without limit.
void RecorderSimulator::run()
{
    uint8_t buf[4096];
    while (!stopping) {
        if (killRequested) {
            if (masterFd >= 0 || listenFd >= 0 || peerFd >= 0)
                hang_up();
            // Dead: only the wake-up of the destructor is waited for.
            uint8_t b;
            // Reading the byte matters: left in the pipe, the one written by kill() would make
            // every poll return at once and the loop would spin.
            pollfd w{wakeFds[0], POLLIN, 0};
            if (poll(&w, 1, 20) == 1)
                (void)!read(wakeFds[0], &b, 1);
            continue;
        }
        // Room to write is asked for only when something is waiting; an idle link nearly always
        // has room, and poll would keep returning at once.
        const short events = short(POLLIN | (outbox.isEmpty() ? 0 : POLLOUT));
        pollfd p[2] = {{wakeFds[0], POLLIN, 0}, {peerFd >= 0 ? peerFd : listenFd, events, 0}};
        const bool framesDue = (onlineMode && (cfg.frameRate > 0 || outbox.isEmpty())) || flashStreaming ||
                               cfg.sendsWithoutPause;
        // Frames paced by a rate or a baud rate are due every millisecond at most; only an unpaced stream
        // (or a flash read) asks again at once.
        const bool paced = onlineMode && (cfg.frameRate > 0 || cfg.baud > 0);
        // The timeout is 0 for an unpaced stream, 1 ms for a paced one and 20 ms when nothing is
        // due.
        poll(p, 2, framesDue ? (paced ? 1 : 0) : 20);
        if (stopping)
            break;
        if (peerFd < 0) {
            accept_peer();
            continue;
        }
        // Bytes first: a pseudo-terminal reports the hang-up of a closed workbench side together with
        // the last bytes written before the close.
        if (p[1].revents & POLLIN) {
            const ssize_t n = read(peerFd, buf, sizeof buf);
            if (n > 0) {
                handle_bytes(buf, int(n));
                continue;
            }
            // A read of 0 bytes is the orderly close of a TCP peer. Replies not yet sent are
            // dropped with it, and the next round listens again.
            if (n == 0 && link == Link::Tcp) {
                ::close(peerFd);
                peerFd = -1;
                outbox.clear();
                continue;
            }
        }
        if (p[1].revents & (POLLHUP | POLLERR)) {
            // The workbench closed its side (pty) or went away (tcp).
            if (link == Link::Tcp) {
                ::close(peerFd);
                peerFd = -1;
                outbox.clear();
            } else {
                // The master stays open, so the workbench can open the same port again; ending the
                // modes keeps the old stream from running on into that session.
                onlineMode = false;
                cardMode = false;
                outbox.clear();
                // The hang-up is reported on every poll until the slave side is opened again, so
                // without this pause the loop would run at full speed.
                usleep(5000);
            }
            continue;
        }
        if (p[1].revents & POLLOUT)
            flush_outbox();
        if (onlineMode && outbox.isEmpty())
            stream_frames();
        if ((flashStreaming || cfg.sendsWithoutPause) && outbox.isEmpty())
            stream_noise(cfg.sendsWithoutPause ? NOISE_BURST : FLASH_BURST);
    }
}

// The mode is looked up anew for each byte, because a line can change it in the middle of one
// read: after "Oboot" and its CR, the next byte may already belong to a bootloader block. Once a
// line has closed the link, the remaining bytes are logged but not acted on.
void RecorderSimulator::handle_bytes(const uint8_t *p, int n)
{
    {
        std::lock_guard<std::mutex> g(lock);
        log.append(reinterpret_cast<const char *>(p), n);
    }
    for (int i = 0; i < n && peerFd >= 0; ++i) {
        const uint8_t b = p[i];
        if (bootMode) {
            handle_boot_byte(b);
            continue;
        }
        if (flashReceiving) {
            handle_flash_data(b);
            continue;
        }
        // In card mode each acknowledgement asks for the next block: the "X" line itself brings
        // the first one, and the first 0x11 brings the one 256 bytes further on.
        if (b == ACK && pending.isEmpty()) {
            // A card block's acknowledgement, or the online keep-alive.
            if (cardMode) {
                ++acks;
                send_card_block();
            }
            continue;
        }
        if (b != '\r') {
            pending.append(char(b));
            continue;
        }
        QByteArray line = pending;
        pending.clear();
        if (line.startsWith('\n'))
            line.remove(0, 1); // the LF of a definition line that ended in CR LF
        {
            // The lock must be released before handle_line, whose handlers take the same
            // non-recursive mutex and would otherwise deadlock.
            std::lock_guard<std::mutex> g(lock);
            lines << line;
        }
        handle_line(line);
    }
}

// The death comes after the line has been acted on, so its reply has already been handed to the
// link as far as there was room. The line must match dieAfter exactly, without its CR.
void RecorderSimulator::handle_line(const QByteArray &line)
{
    act_on_line(line);
    if (!cfg.dieAfter.isEmpty() && line == cfg.dieAfter) {
        killRequested = true;
        hang_up();
    }
}

void RecorderSimulator::act_on_line(const QByteArray &line)
{
    ++commandCount;
    if (cfg.dropAfterCommands >= 0 && commandCount > cfg.dropAfterCommands) {
        drop_link();
        return;
    }
    // Whatever the line says, it is used up by ending the card read: a "VS" sent here gets no
    // reply.
    if (cardMode) {
        // The empty line ends the card read.
        cardMode = false;
        return;
    }
    // Any line stops a running stream. This stands before the silence check, so a line that gets
    // no answer stops it too.
    onlineMode = false;
    flashStreaming = false;
    if (cfg.silent || commandCount <= cfg.silentCommandsUntil)
        return;
    // Comes before the commands because a pending flash request takes the next line as a file name
    // or length, even one that reads like a command.
    if (handle_flash_line(line))
        return;
    char text[64];
    if (line == "VS") {
        // With the default settings the reply is "0215-56-001024". For wrongFamilyReplies = 2 the
        // counter reads 0 and 1 on the first two replies, which carry 57, and the third has the
        // real family.
        const int family = familyReplies++ < cfg.wrongFamilyReplies ? 57 : cfg.family;
        std::snprintf(text, sizeof text, "%04d-%02d-%06d\r\n", cfg.version, family, cfg.cardKb);
        reply(text);
    } else if (line == "%00") {
        std::snprintf(text, sizeof text, "%02X\r\n", cfg.recstatus & 0xFF);
        reply(text);
    } else if (line == "%13") {
        if (cfg.subtype < 0)
            reply("00\r\n");
        else {
            std::snprintf(text, sizeof text, "13-%02X\r\n", cfg.subtype & 0xFF);
            reply(text);
        }
    } else if (line == "%08") {
        // The worker itself sleeps, so nothing else is read or sent during the pause.
        if (cfg.batteryReplyDelayMs > 0)
            usleep(useconds_t(cfg.batteryReplyDelayMs) * 1000);
        reply(text_field(cfg.battery));
    } else if (line == "%09") {
        reply(text_field(cfg.name));
    } else if (line == "%0d0902060708030a0a") {
        QByteArray all;
        for (const QByteArray &s : cfg.statusLines)
            all += s + "\r\n";
        reply(all);
    } else if (line == "Oboot") {
        // Every restart line is counted, answered or not. With bootRestartsBeforeOk = 2 the lines
        // seen as 0 and 1 are ignored, and the third enters the bootloader with an empty image.
        const int seen = restarts++;
        if (cfg.bootRestartsBeforeOk >= 0 && seen >= cfg.bootRestartsBeforeOk) {
            bootMode = true;
            bootBlock.clear();
            bootBlocks = 0;
            {
                std::lock_guard<std::mutex> g(lock);
                image.clear();
            }
            bootDone = false;
            reply("OK\r\n");
        }
    } else if (line.startsWith('u') && line.size() >= 11) {
        reply(dumpReply(line));
    } else if (line == "YA" || line == "YO") {
        cfg.recstatus = 1;
    } else if (line == "#") {
        cfg.recstatus = 0;
    } else if (line.startsWith('X') && line.size() == 9) {
        // Eight hex digits give the start address: "X00000100" begins at byte 256. If they do not
        // parse, card mode stays off and nothing is sent.
        bool ok = false;
        cardPos = line.mid(1).toUInt(&ok, 16);
        cardMode = ok;
        blocksSent = 0;
        if (ok)
            send_card_block();
    } else if ((line.startsWith("S0") || line.startsWith("S3") || line.startsWith("S7")) ||
               (line.startsWith("H $") && line.size() == 11)) {
        handle_srecord(line);
    } else if (line.startsWith("!W") && line.size() == 28) {
        // Five masks of four hex digits start at character 4, and each set bit adds a channel:
        // masks 0003 and 0001 with three zero ones give 3 channels. A mask that does not parse
        // counts as 0, and with no channels no stream starts.
        onlineChannels = 0;
        for (int w = 0; w < 5; ++w) {
            const uint16_t mask = uint16_t(line.mid(4 + 4 * w, 4).toUInt(nullptr, 16));
            onlineChannels += __builtin_popcount(mask);
        }
        onlineMode = onlineChannels > 0;
        // Numbering restarts with each stream, so channelWord gives the same values every time,
        // and the frame limits for dropping and muting apply per stream.
        nextFrame = 0;
        onlineStartUs = now_us();
    }
}

// The SPIL program upload: data records from address 0x5000 with the low byte of their data bytes' sum,
// then "H $ss $llll" names the slot and the length. The line for slot 0 reads "H $01 $0000": the program
// received goes to slot 0 whole.
void RecorderSimulator::handle_srecord(const QByteArray &line)
{
    if (line.startsWith("S0")) {
        upload.clear();
        return;
    }
    if (line.startsWith("S3")) {
        bool ok = false;
        // The count covers four address bytes, the data and the sum byte. A count of 15 hex is 21,
        // so there are 16 data bytes and the line is 12 + 32 + 2 = 46 characters long.
        const int count = line.mid(2, 2).toInt(&ok, 16);
        const uint32_t address = line.mid(4, 8).toUInt(&ok, 16);
        const int n = count - 5;
        if (!ok || n < 0 || line.size() != 12 + 2 * n + 2 || address < 0x5000 || address - 0x5000 > 0x10000) {
            ++badSums;
            return;
        }
        const QByteArray data = QByteArray::fromHex(line.mid(12, 2 * n));
        unsigned sum = 0;
        for (char c : data)
            sum += uint8_t(c);
        // Only the data bytes are summed: 80 and 90 hex add up to 110 hex, so the record must end
        // in 10.
        if ((sum & 0xFF) != line.mid(12 + 2 * n, 2).toUInt(nullptr, 16)) {
            ++badSums;
            return;
        }
        std::lock_guard<std::mutex> g(lock);
        const int at = int(address - 0x5000);
        // Grows the image to the end of this record and fills a gap with zeros, so records may
        // come in any order; where two overlap, the later one wins.
        if (upload.size() < at + n)
            upload.resize(at + n, '\0');
        upload.replace(at, n, data);
        return;
    }
    if (line.startsWith("H $")) {
        const int slot = line.mid(3, 2).toInt(nullptr, 16);
        const int length = line.mid(7, 4).toInt(nullptr, 16);
        std::lock_guard<std::mutex> g(lock);
        if (slot == 1 && length == 0)
            programs[0] = upload;
        else if (slot >= 0 && slot < 4)
            programs[slot] = upload.left(length);
    }
}

QByteArray RecorderSimulator::program(int slot) const
{
    std::lock_guard<std::mutex> g(lock);
    return slot >= 0 && slot < 4 ? programs[slot] : QByteArray();
}

// The default "4.12V" makes 7 bytes with its CR LF and gets 25 fill bytes. A text that already
// reaches 32 bytes goes out whole, neither filled nor cut.
QByteArray RecorderSimulator::text_field(const QByteArray &text) const
{
    QByteArray field = text + "\r\n";
    if (cfg.padTexts && field.size() < TEXT_FIELD)
        field.append(QByteArray(TEXT_FIELD - field.size(), cfg.textFill));
    return field;
}

// The noise bytes are fixed: A5, A4, A7 and so on. A baud rate takes precedence over byteDelayUs
// here. Card blocks, frames and flash contents go straight to send_raw and so carry no such noise.
void RecorderSimulator::reply(const QByteArray &bytes)
{
    QByteArray all;
    for (int i = 0; i < cfg.garbageBytes; ++i)
        all.append(char(0xA5 ^ i));
    all += bytes;
    if (cfg.baud > 0)
        send_paced(all);
    else
        send_raw(all);
}

// A reply at the line's pace: byte i leaves once i byte times have passed (by the clock, so the pace holds
// however coarse the sleeps are).
void RecorderSimulator::send_paced(const QByteArray &bytes)
{
    // Ten bits a byte: at 9600 baud a byte takes about 1042 microseconds.
    const double byteUs = 10e6 / cfg.baud;
    const double start = now_us();
    for (qsizetype i = 0; i < bytes.size() && peerFd >= 0 && !stopping && !killRequested; ++i) {
        const double wait = start + double(i) * byteUs - now_us();
        if (wait > 0)
            usleep(useconds_t(wait));
        outbox += bytes[i];
        flush_outbox();
    }
}

void RecorderSimulator::send_raw(const QByteArray &bytes)
{
    // Without a pause the bytes are queued and sent as far as there is room; run() sends the rest
    // when the link can take more.
    if (cfg.byteDelayUs <= 0) {
        outbox += bytes;
        flush_outbox();
        return;
    }
    // A slow link: byte by byte, each followed by the pause.
    for (qsizetype i = 0; i < bytes.size() && peerFd >= 0 && !stopping; ++i) {
        outbox += bytes[i];
        // The byte must have left before its pause begins. The wait for room is cut into 10 ms
        // steps so that a stop is noticed.
        while (!outbox.isEmpty() && peerFd >= 0 && !stopping) {
            flush_outbox();
            if (!outbox.isEmpty()) {
                pollfd p{peerFd, POLLOUT, 0};
                poll(&p, 1, 10);
            }
        }
        usleep(useconds_t(cfg.byteDelayUs));
    }
}

void RecorderSimulator::flush_outbox()
{
    while (!outbox.isEmpty() && peerFd >= 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the whole process. The master of a pseudo-terminal is not a socket, so send
        // fails with ENOTSOCK and write is used.
        ssize_t n = ::send(peerFd, outbox.constData(), size_t(outbox.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == ENOTSOCK)
            n = write(peerFd, outbox.constData(), size_t(outbox.size()));
        if (n <= 0)
            return; // full: the poll loop comes back when there is room
        outbox.remove(0, n);
    }
}

void RecorderSimulator::send_card_block()
{
    // With a limit of 2 the third block is simply not sent; the link stays up and card mode stays
    // on.
    if (cfg.cardBlocksBeforeSilence >= 0 && blocksSent >= cfg.cardBlocksBeforeSilence)
        return;
    QByteArray block(BLOCK_DATA + 2, '\0');
    auto *p = reinterpret_cast<uint8_t *>(block.data());
    uint16_t sum = 0;
    for (int i = 0; i < BLOCK_DATA; ++i) {
        const uint32_t at = cardPos + uint32_t(i);
        // Past the end of the image zeros are sent under a matching sum: a 300-byte card gives a
        // second block of 44 image bytes and 212 zeros.
        p[i] = at < uint32_t(cfg.card.size()) ? uint8_t(cfg.card[at]) : 0;
        sum = uint16_t(sum + p[i]);
    }
    // Block 4 is the one at addresses 1024 to 1279. With badSumTimes = 1 its first sending has a
    // sum one too high, and a repeated request for that address gets the right one.
    if (cfg.badSumBlock >= 0 && cardPos / BLOCK_DATA == uint32_t(cfg.badSumBlock) &&
        (cfg.badSumTimes < 0 || badSumsSent < cfg.badSumTimes)) {
        sum = uint16_t(sum + 1);
        ++badSumsSent;
    }
    qToBigEndian<uint16_t>(sum, p + BLOCK_DATA);
    cardPos += BLOCK_DATA;
    ++blocksSent;
    send_raw(block);
}

void RecorderSimulator::stream_frames()
{
    // Frames due by now at the configured rate (or a burst when the rate is 0), and no more than the line
    // carries at the configured baud rate.
    const double elapsed = now_us() - onlineStartUs;
    // The extra 1 sends frame 0 at once: at 1000 frames a second, 2500 microseconds give 2 + 1 = 3
    // frames due in total, of which those not yet sent follow now.
    int64_t due = cfg.frameRate > 0 ? int64_t(elapsed * cfg.frameRate / 1e6) + 1 : nextFrame + 64;
    if (cfg.baud > 0) {
        // Two bytes a channel and the CR: 3 channels make 7 bytes, so 115200 baud, or 11520 bytes
        // a second, allows 1645 whole frames in the first second.
        const int64_t frameBytes = 2 * onlineChannels + 1;
        due = std::min<int64_t>(due, int64_t(elapsed * (cfg.baud / 10.0) / 1e6) / frameBytes);
    }
    // Capping the total here ends the stream at exactly the configured frame, even when a burst
    // would run past it.
    if (cfg.dropAfterFrames >= 0)
        due = std::min<int64_t>(due, cfg.dropAfterFrames);
    if (cfg.muteAfterFrames >= 0)
        due = std::min<int64_t>(due, cfg.muteAfterFrames);
    QByteArray burst;
    for (; nextFrame < due; ++nextFrame) {
        for (int c = 0; c < onlineChannels; ++c) {
            // High byte first. The low byte can itself be 0x0D, so a reader must go by the frame
            // length and not by CR alone.
            const uint16_t w = channelWord(c, nextFrame);
            burst.append(char(w >> 8)).append(char(w & 0xFF));
        }
        burst.append('\r');
        if (cfg.garbageEveryFrames > 0 && (nextFrame + 1) % cfg.garbageEveryFrames == 0)
            burst.append(cfg.garbage);
    }
    if (!burst.isEmpty()) {
        send_raw(burst);
        frames = nextFrame;
    }
    if (cfg.dropAfterFrames >= 0 && nextFrame >= cfg.dropAfterFrames)
        drop_link();
    else if (cfg.muteAfterFrames >= 0 && nextFrame >= cfg.muteAfterFrames)
        mute();
}

// ---- The bootloader ----

void RecorderSimulator::handle_boot_byte(uint8_t b)
{
    // Between blocks only F, CR and LF mean anything and other bytes are skipped; once an F has
    // come, the next 1032 bytes belong to the block whatever they are.
    if (bootBlock.isEmpty()) {
        if (b == 'F') {
            bootBlock.append(char(b));
        } else if (b == '\r') {
            bootMode = false;
            bootDone = true;
        } else if (b == '\n') {
            bootMode = false; // broken off
        }
        return;
    }
    bootBlock.append(char(b));
    if (bootBlock.size() < 1 + 1024 + 8)
        return;
    // fromHex skips characters that are not hex digits, so a damaged digit leaves fewer than 512
    // bytes and the size check below refuses the block.
    const QByteArray data = QByteArray::fromHex(bootBlock.mid(1, 1024));
    const uint32_t sum = bootBlock.mid(1025, 8).toUInt(nullptr, 16);
    bootBlock.clear();
    uint32_t mine = 0;
    for (char c : data)
        mine += uint8_t(c);
    const int number = bootBlocks++;
    // A refused block gets no answer and does not enter the image, but it has used up a number.
    // bootSilentBlock therefore hits one attempt, and the same block sent again is accepted.
    if (data.size() != 512 || mine != sum || number == cfg.bootSilentBlock)
        return;
    {
        std::lock_guard<std::mutex> g(lock);
        image += data;
    }
    reply("OK\r\n");
}

QByteArray RecorderSimulator::firmware() const
{
    std::lock_guard<std::mutex> g(lock);
    return image;
}

// ---- The flash file system ----

QByteArray RecorderSimulator::flashFile(const QByteArray &name) const
{
    std::lock_guard<std::mutex> g(lock);
    return cfg.flashFiles.value(name);
}

// Returns true when the line was used up here. A request is kept in flashRequest until its name
// line comes; a write ("%2303") needs a third line with the length, and its data follows.
bool RecorderSimulator::handle_flash_line(const QByteArray &line)
{
    if (flashRequest.isEmpty()) {
        if (line == "%2301") {
            QByteArray list;
            {
                std::lock_guard<std::mutex> g(lock);
                for (auto it = cfg.flashFiles.cbegin(); it != cfg.flashFiles.cend(); ++it)
                    list += it.key() + " " + QByteArray::number(it.value().size()) + "\r\n";
            }
            reply(list + "end of directory\r\n");
            return true;
        }
        if (line == "%2300") {
            {
                std::lock_guard<std::mutex> g(lock);
                cfg.flashFiles.clear();
            }
            reply("OK\r\n");
            return true;
        }
        if (line == "%2302" || line == "%2303" || line == "%2304" || line == "%2305" || line == "%2306" ||
            line == "%2307" || line == "%2308" || line == "%2601") {
            flashRequest = line;
            flashName.clear();
            return true;
        }
        return false;
    }
    if (flashRequest == "%2303" && !flashName.isEmpty()) {
        // The length line of a write.
        bool ok = false;
        // The length is eight hex digits: "00000400" announces 1024 bytes. Anything else abandons
        // the write without an answer.
        flashLeft = line.toLongLong(&ok, 16);
        flashRequest.clear();
        if (!ok || line.size() != 8)
            return true;
        flashData.clear();
        flashBlock.clear();
        flashBlocks = 0;
        flashReceiving = flashLeft > 0;
        // With a length of 0 no data byte will come to finish the write, so the empty file is
        // stored here.
        if (!flashReceiving) {
            std::lock_guard<std::mutex> g(lock);
            cfg.flashFiles[flashName].clear();
        }
        if (!cfg.flashSilentHeader)
            reply("OK\r\n");
        else
            flashReceiving = false;
        return true;
    }
    flashName = line;
    const QByteArray request = flashRequest;
    flashRequest.clear();
    if (request == "%2303") {
        flashRequest = request; // the length line follows
        return true;
    }
    // A read sends the bare content without an "OK"; for an unknown name the content is empty, so
    // nothing is sent.
    if (request == "%2304") {
        if (cfg.flashStream) {
            flashStreaming = true;
            return true;
        }
        QByteArray content;
        {
            std::lock_guard<std::mutex> g(lock);
            content = cfg.flashFiles.value(line);
        }
        send_raw(content);
        return true;
    }
    if (request == "%2302") {
        std::lock_guard<std::mutex> g(lock);
        cfg.flashFiles.remove(line);
    }
    reply("OK\r\n");
    return true;
}

// A block is complete at 512 bytes or at the end of the data: 1300 bytes come as 512, 512 and 276,
// with an "OK" for each. The file is stored before the last "OK", so a host that has seen it finds
// the new content.
void RecorderSimulator::handle_flash_data(uint8_t b)
{
    flashBlock.append(char(b));
    --flashLeft;
    if (flashBlock.size() < 512 && flashLeft > 0)
        return;
    flashData += flashBlock;
    flashBlock.clear();
    const int number = flashBlocks++;
    if (flashLeft <= 0) {
        flashReceiving = false;
        std::lock_guard<std::mutex> g(lock);
        cfg.flashFiles[flashName] = flashData;
    }
    if (number != cfg.flashSilentBlock)
        reply("OK\r\n");
    else
        flashReceiving = false;
}

// A flash read's endless answer, and a device that sends without pause: bytes as fast as the link takes
// them, in bursts of the given size.
void RecorderSimulator::stream_noise(int burst)
{
    send_raw(QByteArray(burst, 'x'));
}

// Echoes the request without its first character, so a test can tell which request a reply belongs
// to.
QByteArray RecorderSimulator::dumpReply(const QByteArray &line)
{
    return "dump " + line.mid(1) + "\r\n";
}
