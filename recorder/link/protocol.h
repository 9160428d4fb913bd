// The host side of the recorder's command protocol on port 1: identification, the recording start and
// stop, the clock, the definition upload, the status items, the memory-card read and the alerts that
// report protocol failures. Every command is a short ASCII line ended by CR.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// The time a recorder's reply has from its command.
constexpr int REPLY_TIMEOUT_MS = 500;

// The discard before every command on port 1 that reads a reply or starts the online stream: what waits
// is dropped and, when the reply read last on this opening of port 1 was cut at its time (its rest may be
// on its way, held by a bridge), also what comes until the line has been quiet for a reply's time. Bytes
// that still come when ms milliseconds are up (a far end that sends without pause) fail the command; the
// pieces take turns of the recorder's waits, so the stop chord is heard meanwhile. True when the line was
// found quiet.
bool line_quiet(int ms);

// A command goes to the recorder on port 1: one that streams online data now ends its stream there
// (STOP ONL tells it).
void command_to_recorder();

// A card block: 256 data bytes and their 16-bit sum, acknowledged with 0x11.
constexpr int CARD_BLOCK_DATA = 256;
constexpr int CARD_BLOCK_BYTES = CARD_BLOCK_DATA + 2;
constexpr uint8_t CARD_BLOCK_ACK = 0x11;
// A recorder that stops sending in the middle of a card block is given up after this long.
constexpr int CARD_BLOCK_TIMEOUT_MS = 5000;

// Card-read results besides -1 .. -5: the recorder stopped sending in the middle of the card; a block's
// sum stayed wrong however often it was asked for again; the stop chord ended the read (and the run).
constexpr int32_t CARD_READ_BROKEN_OFF = -6;
constexpr int32_t CARD_READ_BAD_SUM = -7;
constexpr int32_t CARD_READ_STOPPED = -8;
// How often a card block whose sum is wrong is asked for in all before the read fails.
constexpr int CARD_BLOCK_ATTEMPTS = 3;

namespace Utils {
// Identification: 0, or -1 port not open, -2 no or incomplete reply, -3 wrong device.
int32_t checkpad(int openflag);
// Identification with the recorder information alert, or the error alert; each names the port asked.
void CheckDevice(int openflag);
// The alert of a protocol error code; with a port, the alert names it on a line of its own.
void ZDError(int32_t code, const QString &port = QString());
// That line of the recorder's alerts: "\rPort: " and the port as the Port menu names it.
QString port_line(const QString &port);
} // namespace Utils

namespace ZDUtils {
// 0; 1 identification failed, the line never went quiet before the start, or the recorder's link went
// as the start went out (port 1 is then closed); 2 already recording; 4 the definition upload failed (its
// link went during the upload included).
int32_t StartRecording(const QString &path, int32_t flags);
// 0; 1 identification failed.
int32_t StopRecording();
// 0; -1 identification failed, file missing or empty, or the recorder's link went during the upload.
int32_t SendDefFile(const QString &path, int32_t flags);
// "1," or "0," (recording) and the eight status lines joined by commas; empty when identification fails.
QString Get_ZDStat();
// Copies the card's recording to dest; progress and result in buffers[bnum]. 0, or -1 .. -8. Over the
// port, a header claiming more than the card capacity the recorder reported is refused as a wrong header
// (-4).
int32_t ReadZDD(const QString &unused, const QString &dest, int bnum);
// Non-zero when the port opens (it is closed again at once).
int32_t ChkSPort(const QString &name);
// Opens the port as port 2 with the baud index (as SOPEN2 does): 1 when port 2 is open afterwards, else 0.
int32_t ChkSPortO(const QString &name, int16_t baud);
} // namespace ZDUtils

// The online start commands: identification (its alert on failure, -1), then the start of the online
// frames for the definition's online channels or a fixed raw rate; -2 without a definition.
int32_t Start_Online();
// The start command's rate word and channel masks: the period in 0.1 ms for firmware up to 211 (and for a
// fixed rate while recording), else in ticks of 1/76.8 ms or the definition's scan code, with bit 15 set.
uint16_t online_rate_word(int16_t firmware, double rate, bool fixedRate, bool recording, uint16_t gscan,
                          uint8_t sysf1);
struct ChannelMasks {
    uint16_t words[5] = {};
};
// Channel c sets bit 15 - (c mod 16) of word c / 16.
ChannelMasks channel_masks(const uint8_t *channels, int count);
QByteArray online_start_command(bool wideFirstField, const ChannelMasks &m, uint16_t rateWord);

// Sets the recorder clock to the host's local time.
void _szdclk();
// Reads one card block into buf (256 bytes): 1 when its sum is wrong, 0 when right, -1 when the block
// did not come in time or the recorder's link went, CARD_BLOCK_STOPPED when the run is stopping (the wait
// is a recorder wait).
constexpr int32_t CARD_BLOCK_STOPPED = -2;
int32_t _rd1kb(uint8_t *buf);
// The clock command for a local time: "C" hour minute second day month year (two digits each), CR.
QByteArray clock_command(const QDateTime &local);
// The definition lines that go to the recorder: the text after the header line, split at CR (an LF
// right after the CR stays with its line; a text without any CR is split at its line feeds and each line
// sent with a CR), without "*" and "X" lines and without "C" lines that do not carry "$0".."$7" at
// offset 20.
QList<QByteArray> definition_lines(const QByteArray &fileText);
// The model name shown for a subtype ("unknown" without one).
QString model_name(int16_t subtype);

// Seams for tests: the local time of the clock command, and the folders searched for a card drive's
// zddata.raw (by default the mounted removable file systems).
void set_local_time_source(std::function<QDateTime()> now);
void set_card_roots(std::function<QStringList()> roots);
QStringList default_card_roots();
