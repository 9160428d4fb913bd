// A loopback TCP relay in front of a recorder's TCP link, as a serial-to-network bridge stands between a
// recorder and the host: what the host sends passes at once; what the recorder sends is handed on in one
// of two ways:
// - AfterLineEnd: each piece passes up to and including its first line end (LF), and the rest of the
//   piece follows holdMs later, as a bridge's small write waits for the host's acknowledgement of the one
//   before (a piece never passes before the one before it);
// - AtCarriageReturn: a bridge that forwards a packet on its delimiter, CR: what came up to the last CR
//   passes at once, and what follows it (the LF of a CR LF line end) in a packet of its own, with the
//   next CR or holdMs after its first byte came, whichever is first.
// Either way every piece can also be delayed as a whole (delayMs, before the hold), as a bridge on a slow
// or busy network hands everything on late. Nothing is lost or reordered. Each connection to the relay gets a connection of its own to the
// recorder; either side closing closes the other, and a host that connects again passes what it sent on
// its old connection to the recorder before the new one is served.
#pragma once

#include <QString>

#include <atomic>
#include <thread>

class LineHoldRelay {
public:
    enum class Hold { AfterLineEnd, AtCarriageReturn };
    // Relays to the recorder at target ("@127.0.0.1:port" or "127.0.0.1:port"), holding what follows a
    // line end (or a CR) holdMs milliseconds after every piece's delay of delayMs; listens on loopback TCP
    // port listenPort (0: any free one). Throws std::runtime_error when it cannot listen.
    LineHoldRelay(const QString &target, int holdMs, Hold hold = Hold::AfterLineEnd, int listenPort = 0,
                  int delayMs = 0);
    ~LineHoldRelay();
    LineHoldRelay(const LineHoldRelay &) = delete;
    LineHoldRelay &operator=(const LineHoldRelay &) = delete;

    // The relay's address in the form the workbench takes: "@127.0.0.1:port".
    QString portName() const { return port; }

private:
    void run();

    int targetPort = 0;
    int holdMs = 0;
    int delayMs = 0;
    Hold hold = Hold::AfterLineEnd;
    QString port;
    int listenFd = -1;
    int wakeFds[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::thread worker;
};
