// The script sockets: one UDP socket and one TCP link for the whole program. The TCP link is a client
// connection, or a listening server (address "0.0.0.0") that serves one peer at a time; it is also the
// transport of every port named by a TCP address (the port layer routes there while the link is open).
// Everything runs on the main thread; every wait is bounded.
#pragma once

#include <QByteArray>

#include <cstdint>

// Peeked bytes of tcp_getlen for scripts, and the largest datagram udp_read hands over.
constexpr int TCP_PEEK_BYTES = 256;
constexpr int UDP_READ_BYTES = 256;
constexpr int UDP_BUFFER_BYTES = 8192;
// The wait for data of tcp_getlen, and the idle time after which a server drops a silent peer.
constexpr int TCP_RECEIVE_WAIT_MS = 100;
constexpr int TCP_PEER_IDLE_MS = 20000;
// A connect that the peer neither accepts nor refuses gives up after this long. Its wait is taken in
// slices, with the connect turn (set_connect_turn) between two.
constexpr int TCP_CONNECT_TIMEOUT_MS = 5000;
constexpr int TCP_CONNECT_SLICE_MS = 10;

// Where a server named "0.0.0.0" listens: on every address (as a script asks for it), or on loopback
// only (what the workbench opens for itself, so a port is never exposed to the network unasked).
enum class ListenScope { AsNamed, Loopback };

// 1 while the TCP link (connection or listening server) is open.
extern int hServerSocket;

// Splits a ":port" suffix off address (changed in place); the digits replace port.
void split_port_suffix(QByteArray &address, int32_t &port);

// UDP: 0, or -2 no socket, -3 host not found, -4 bind failed.
int32_t udp_open(QByteArray address, int32_t port);
void udp_close();
// Size of the next waiting datagram (at most 8192), 0 when none; the sender as "%d.%d.%d.%d" into sender.
// Empty datagrams at the head of the queue are taken off first.
int32_t udp_getlen(QByteArray *sender);
// One datagram into buf (at most 256 bytes; a longer one is consumed and gives 0); 0 for count 0.
int32_t udp_read(int32_t count, uint8_t *buf);
// Bytes sent, or -1 no socket, -2 empty, -3 longer than 8192, or the system's error result.
int32_t udp_write_bytes(const QByteArray &bytes);

// What a connect's wait does between two slices: the recorder installs its waits' turn (the windows
// served, the stop chord asked); true gives the connect up (the run is stopping). None by default.
using ConnectTurn = bool (*)();
void set_connect_turn(ConnectTurn turn);

// TCP: 0, or -2 no socket, -3 host not found, -4 connect or bind failed (a connect gives up after
// TCP_CONNECT_TIMEOUT_MS).
int32_t tcp_open(QByteArray address, int32_t port, ListenScope scope = ListenScope::AsNamed);
// Closes the link (and an accepted peer); 0 when nothing was open, else 1.
int32_t tcp_close();
// Bytes waiting (at most cap) after a wait of up to 100 ms; 0 when nothing came, no peer is connected or
// the peer closed; -1 when the peer failed. A server accepts a waiting peer first and drops a peer that
// was silent for 20 s after it closed. The peer's (server's) address goes to address when given.
// wait_ms shortens the wait for a reader that comes back on its own (the eye-tracker server's poll).
int32_t tcp_getlen(QByteArray *address, int32_t cap = TCP_PEEK_BYTES, int wait_ms = TCP_RECEIVE_WAIT_MS);
// Reads up to len bytes that wait (one receive): the number received, 0 when none; -1 without a link or
// for len 0.
int32_t tcp_read(uint8_t *buf, int32_t len);
// The connection's far end has gone (the peer closed it, or it broke) and nothing it sent is left to read;
// asks without waiting. False without a link and for a server that has no peer.
bool tcp_gone();
// The connection's far end has closed it or it broke, whether or not what it sent is still waiting to be
// read; asks without waiting. False without a link and for a server that has no peer.
bool tcp_hung_up();
// Sends all len bytes (a peer that went away never raises SIGPIPE): the number sent, -1 without a link.
int32_t tcp_write(const uint8_t *buf, int32_t len);
