// The recorder command protocol, host side. Every wait is bounded, and every wait of a running script is a
// recorder wait (utils.h): the windows are served and the stop chord is asked, and a stop is taken before
// the next command that would change what the recorder does. The wait for a card block is one too (a
// recorder that freezes in the middle of its card holds it for seconds), and the card copy takes its turn
// after every piece.
#include "recorder/link/protocol.h"

#include "engine/TCL_structs.h"
#include "engine/script_file.h"
#include "engine/timebase.h"
#include "platform/Platform.h"
#include "recorder/files/def_file.h"
#include "platform/ports/ports.h"
#include "recorder/topt_zd.h"
#include "recorder/bigendian.h"
#include "recorder/link/utils.h"
#include "recorder/files/zdd_format.h"

#include <QDir>
#include <QFile>
#include "engine/whole_file.h"
#include <QStorageInfo>

#include <algorithm>
#include <cstring>

namespace {

constexpr int IDENT_ATTEMPTS = 2;
// The identification given up for the stop chord: as no reply for the callers' codes.
constexpr int32_t IDENT_STOPPED = -2;
constexpr int IDENT_REPLY_STEPS = 30; // of 100 ms
constexpr int IDENT_REPLY_BYTES = 128;
// The reply fields: the recording status and the subtype's first part, the subtype's rest, the texts.
constexpr int STATUS_REPLY_BYTES = 4;
constexpr int SUBTYPE_REST_BYTES = 3;
// After the start command, the link is looked at once more this long later: a recorder lost as it took
// the command does not count as started.
constexpr int START_LINK_CHECK_MS = 100;
constexpr int TEXT_REPLY_BYTES = 32;
constexpr int TEXT_ITEM_CHARS = 16;
constexpr int STATUS_LINES = 8;
constexpr int DEF_FILE_MAX = 65535;
constexpr int CARD_COPY_PIECE = 2048;
constexpr int BLOCKS_PER_KB = 4;
constexpr int CARD_WRITE_PIECE = BLOCKS_PER_KB * CARD_BLOCK_DATA;
// Before a card block is asked for again, the line must have been quiet this long (at most the second
// figure in all): a block already on its way is drained first.
constexpr int CARD_DRAIN_QUIET_MS = 60;
constexpr int CARD_DRAIN_MAX_MS = 2000;

// Empty for the system clock: a program start then writes nothing of it.
std::function<QDateTime()> local_time;
std::function<QStringList()> card_roots = [] { return default_card_roots(); };

// A recorder wait; true when the running script is stopping.
bool sleep_ms(int ms)
{
    return recorder_wait_ms(ms);
}

// True when the command went out whole.
bool send(const char *command)
{
    const auto n = int32_t(std::strlen(command));
    return swrite1(reinterpret_cast<const uint8_t *>(command), n) == n;
}

// What the recorder's replies on the open port 1 have shown, for the discard before the next command.
// cutOn: the opening of port 1 (port1_opening) whose last reply was cut at its time, its whole count not
// come (0: none): its rest may still be on its way, held by a bridge past the reply's time, and would be
// taken for the next reply, the card's first block or the stream's first frame.
// The texts' line end (ask_text): the opening on which a text field ended at its line end, whether that
// line end is CR LF or CR alone, whether the texts are known to end there, and whether that was learned
// from a field whose rest has not been waited for yet (the next discard settles it: a rest that comes late
// shows a recorder that fills its texts behind a slow bridge).
struct LineState {
    uint32_t cutOn = 0;
    uint32_t textsOn = 0;
    bool lineFeed = false;
    bool textsKnown = false;
    bool textsLearning = false;
};
LineState port1_replies; // process-wide: port 1 and its recorder outlast an identification

// The reply just read was cut at its time.
void reply_cut()
{
    port1_replies.cutOn = Utils::port1_opening();
}

// The recorder's end of port 1 has gone (a TCP peer that closed, a device unplugged, a simulator
// killed), or port 1 is closed.
bool link_gone()
{
    return !spath1 || Serial_Gone(spath1);
}

// A failed identification: the beep, port 1 closed. One given up for the stop chord has no beep: the
// run's stop is all that is told.
int32_t ident_failed(int32_t code)
{
    if (!run_stopping())
        BeepN(1);
    sclose1();
    return code;
}

int parse_decimal(const QByteArray &text, int offset, int digits)
{
    int v = 0;
    for (int i = offset; i < offset + digits && i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            break;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

int parse_hex(const QByteArray &text, int offset, int digits)
{
    bool ok = false;
    const int v = text.mid(offset, digits).toInt(&ok, 16);
    return ok ? v : 0;
}

// The digits from offset on, as many as there are.
int32_t parse_decimal_run(const QByteArray &text, int offset)
{
    int64_t v = 0;
    for (int i = offset; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (text[i] - '0'), INT32_MAX);
    return int32_t(v);
}

// A reply of count bytes read from port 1, as the recorder sends it: count bytes whatever their values (a
// text's blank or NUL fill, its CR LF), within the reply's 500 ms from its command; a pause anywhere
// inside it (a network bridge that sends the LF in a packet of its own, or holds what follows a line end)
// changes nothing. A reply that has not come whole when its time is up is taken as it came, as a timed
// read of port 1 takes it (its rest, should it still come, is dropped before the next command); none at
// all is a time-out. The read takes turns of the recorder's waits, so a running script hears the stop
// chord while the recorder answers.
// lineEnd, when given: the reply also ends once it is what comes before a CR, the CR and then exactly
// these bytes, with nothing more waiting (a recorder known on this link to end its texts at their line
// end, ask_text); a recorder that fills its field after all is read on to the field's end.
enum class Reply { Read, TimedOut, Stopped, EndedAtLineEnd };

Reply read_reply(QByteArray &reply, int count, const QByteArray *lineEnd = nullptr)
{
    reply.clear();
    const double until = GetUs() + REPLY_TIMEOUT_MS * 1000.0;
    for (;;) {
        if (const int32_t w = _gs_srdy1(); w > 0) {
            QByteArray piece(std::min<int32_t>(w, int32_t(count - reply.size())), '\0');
            const int32_t n = Serial_Read(spath1, reinterpret_cast<uint8_t *>(piece.data()), int32_t(piece.size()));
            reply += piece.left(std::max(n, 0));
            if (reply.size() >= count)
                return Reply::Read;
            if (lineEnd) {
                const qsizetype cr = reply.indexOf('\r');
                if (cr >= 0 && reply.size() == cr + 1 + lineEnd->size() && reply.endsWith(*lineEnd) &&
                    _gs_srdy1() <= 0)
                    return Reply::EndedAtLineEnd;
            }
        }
        if (GetUs() >= until) {
            reply_cut();
            return reply.isEmpty() ? Reply::TimedOut : Reply::Read;
        }
        if (sleep_ms(1))
            return Reply::Stopped;
    }
}

// The turn of the recorder's waits and the discard before a command: Read when the command may go out.
Reply before_command()
{
    if (recorder_wait_turn())
        return Reply::Stopped;
    if (!line_quiet(REPLY_TIMEOUT_MS))
        return run_stopping() ? Reply::Stopped : Reply::TimedOut;
    return Reply::Read;
}

// Sends a command and reads its reply (read_reply). The timed reads of port 1 that follow (the status
// lines) keep the reply time-out.
Reply exchange(const char *command, QByteArray &reply, int count, const QByteArray *lineEnd = nullptr)
{
    send(command);
    rtime = REPLY_TIMEOUT_MS * 1000;
    return read_reply(reply, count, lineEnd);
}

// A command after the turn and the discard, and its reply.
Reply ask(const char *command, QByteArray &reply, int count)
{
    if (const Reply r = before_command(); r != Reply::Read) {
        reply.clear();
        return r;
    }
    return exchange(command, reply, count);
}

// The battery and name texts are fields of 32 bytes, read whole: a recorder fills its texts to the
// field's length, and the fill is the field's, never the start of the next reply, of the online stream or
// of the card's first block. A recorder that ends its texts at their line end has its field read for the
// reply's whole 500 ms; once a field on the open link has shown that (its 500 ms gave the text, its CR
// and at most an LF, and nothing more came in the reply's time after, while the next command waited), the
// texts on that link end at that line end, unless more of the field waits. Nothing of another reply can
// be taken so: the next command goes out only after the line end, and a recorder that does fill is read on
// to its field's end (and known to fill from then on). A fill held by a bridge past the reply's time is
// no line end: it is dropped before the next command, and the texts are read whole. Port 1 opened anew
// (perhaps to another recorder) learns again.
Reply ask_text(const char *command, QByteArray &reply)
{
    if (const Reply r = before_command(); r != Reply::Read) {
        reply.clear();
        return r;
    }
    const uint32_t opening = Utils::port1_opening();
    const bool known = port1_replies.textsKnown && port1_replies.textsOn == opening;
    const QByteArray lineEnd = port1_replies.lineFeed ? QByteArrayLiteral("\n") : QByteArray();
    const Reply r = exchange(command, reply, TEXT_REPLY_BYTES, known ? &lineEnd : nullptr);
    if (r == Reply::EndedAtLineEnd)
        return Reply::Read;
    if (r != Reply::Read)
        return r;
    const qsizetype cr = reply.indexOf('\r');
    const QByteArray after = cr < 0 ? QByteArray() : reply.mid(cr + 1);
    if (reply.size() < TEXT_REPLY_BYTES && cr >= 0 && (after.isEmpty() || after == "\n")) {
        port1_replies.textsOn = opening;
        port1_replies.lineFeed = !after.isEmpty();
        port1_replies.textsKnown = false;
        port1_replies.textsLearning = true; // settled by the discard before the next command
    } else if (port1_replies.textsOn == opening) {
        port1_replies.textsKnown = false;
        port1_replies.textsLearning = false;
    }
    return r;
}

// The identification's failure for a reply that did not come: no reply, or the run's stop.
int32_t reply_failed(Reply r)
{
    return ident_failed(r == Reply::Stopped ? IDENT_STOPPED : -2);
}

// The characters before the first CR, at most 16, into a 32-character field.
void store_text_item(const QByteArray &reply, char (&field)[32])
{
    const int n = std::min<int>(TEXT_ITEM_CHARS, int(reply.indexOf('\r') < 0 ? reply.size() : reply.indexOf('\r')));
    std::memset(field, 0, sizeof field);
    std::memcpy(field, reply.constData(), size_t(n));
}

// Where the card read reports: variable bnum (0-based), when it is one.
void report(int bnum, double v)
{
    if (bnum >= 0 && bnum < NUM_BUFFERS)
        buffers[bnum] = v;
}

int32_t card_fail(int bnum, int32_t code)
{
    report(bnum, code);
    return code;
}

QString card_file()
{
    for (const QString &root : card_roots()) {
        const QString path = QDir(root).filePath(QStringLiteral("zddata.raw"));
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

// The progress of a card copy, told after every piece: the kilobytes left go to the script's variable,
// and the piece's end is a turn of the recorder's waits (the windows, the stop chord).
class CardCopyProgress {
public:
    explicit CardCopyProgress(int bnum) : bnum_(bnum) {}
    // After a piece, with left bytes still to copy; true when the stop chord ends the copy.
    bool stopped(int64_t left)
    {
        report(bnum_, double(left / 1000));
        return recorder_wait_turn();
    }
    // The copy ended by the stop chord (its file already given up): the variable is told.
    int32_t stopRun()
    {
        return card_fail(bnum_, CARD_READ_STOPPED);
    }

private:
    int bnum_;
};

// Copies a card drive's image; the header gets its raw-image bit.
int32_t read_from_drive(const QString &src, const QString &dest, int bnum)
{
    QFile in;
    if (!open_script_file(in, src, MAX_STREAMED_FILE_BYTES))
        return card_fail(bnum, -1);
    QByteArray head = in.read(ZDD_HEADER_BYTES);
    auto *h = reinterpret_cast<uint8_t *>(head.data());
    if (head.size() < ZDD_HEADER_BYTES || get_be16(h) != ZDD_SYNC)
        return card_fail(bnum, -1);
    const uint32_t filelen = get_be32(h + 8);
    // A length shorter than the header itself is no header of a recording: the file there stays.
    if (filelen < uint32_t(ZDD_HEADER_BYTES))
        return card_fail(bnum, -1);
    h[6] |= 0x01;
    WholeFile out(dest);
    if (!out.open(QIODevice::WriteOnly))
        return card_fail(bnum, -2);
    out.write(head);
    int64_t left = int64_t(filelen) - ZDD_HEADER_BYTES;
    CardCopyProgress progress(bnum);
    while (left > 0) {
        const QByteArray piece = in.read(std::min<int64_t>(left, CARD_COPY_PIECE));
        if (piece.isEmpty())
            break; // the card file is shorter than its header says: what there is is copied
        out.write(piece);
        left -= piece.size();
        if (progress.stopped(left)) {
            out.cancelWriting();
            return progress.stopRun();
        }
    }
    if (!out.commit())
        return card_fail(bnum, -2);
    report(bnum, filelen);
    return 0;
}

// The card read ends: the recorder has a block on its way for the last acknowledgement, which the next
// command's discard waits for and drops (a reply cut at its end).
void end_card_read()
{
    send("\r");
    reply_cut();
}

// The card read is ended and asked for again from the block at addr: the recorder may already be sending
// the block behind the one acknowledged, so the line is drained until it has been quiet a while. False
// when the run is stopping: the read stays ended.
bool restart_card_read(uint32_t addr)
{
    send("\r");
    const double start = GetUs();
    for (int32_t last = -1; GetUs() - start < CARD_DRAIN_MAX_MS * 1000.0;) {
        if (sleep_ms(CARD_DRAIN_QUIET_MS))
            return false;
        const int32_t w = _gs_srdy1();
        if (w == last)
            break;
        last = w;
    }
    skipser1();
    char command[16];
    std::snprintf(command, sizeof command, "X%8.8x\r", addr);
    send(command);
    return true;
}

// The card block at addr (the next one the recorder sends) into buf; a block whose sum is wrong is asked
// for again, CARD_BLOCK_ATTEMPTS times in all. 0, CARD_READ_BROKEN_OFF, CARD_READ_BAD_SUM or
// CARD_READ_STOPPED.
int32_t card_block(uint32_t addr, uint8_t *buf)
{
    for (int attempt = 1;; ++attempt) {
        const int32_t r = _rd1kb(buf);
        if (r == CARD_BLOCK_STOPPED)
            return CARD_READ_STOPPED;
        if (r < 0)
            return CARD_READ_BROKEN_OFF;
        if (r == 0)
            return 0;
        if (attempt >= CARD_BLOCK_ATTEMPTS)
            return CARD_READ_BAD_SUM;
        if (!restart_card_read(addr))
            return CARD_READ_STOPPED;
    }
}

// Reads a card over port 1: blocks of 256 bytes, four to each kilobyte; only the file's own length is
// written, never more than the card the recorder reported can hold, and a card that stops sending, a
// block that stays damaged or the stop chord leaves no half-written file behind.
int32_t read_from_port(const QString &dest, int bnum)
{
    if (Utils::checkpad(1) != 0)
        return card_fail(bnum, run_stopping() ? CARD_READ_STOPPED : -3);
    // What the identification left on the line (a reply's rest that came late) would be the card's first
    // bytes; a line that never goes quiet is no recorder answering the request, as after an identification
    // that failed.
    if (!line_quiet(REPLY_TIMEOUT_MS)) {
        sclose1();
        return card_fail(bnum, run_stopping() ? CARD_READ_STOPPED : -3);
    }
    char command[16];
    // The recorder's commands carry zero-padded hex: a precision pads with zeros by itself (a 0 flag
    // beside it would be ignored, and compilers warn about it).
    std::snprintf(command, sizeof command, "X%8.8x\r", 0u);
    send(command);
    uint8_t block[CARD_WRITE_PIECE];
    const int32_t head = card_block(0, block);
    if (head != 0) {
        end_card_read();
        return card_fail(bnum, head == CARD_READ_BAD_SUM || head == CARD_READ_STOPPED ? head : -4);
    }
    const uint32_t filelen = get_be32(block + 8);
    // A header that claims more than the card holds would have the read run for hours (days at the
    // slowest rates) on zero blocks: it is no header of this card.
    const bool beyondCard = xccap > 0 && int64_t(filelen) > int64_t(xccap) * 1024;
    // Nor is one that claims less than the header itself.
    const bool shorterThanHeader = filelen < uint32_t(ZDD_HEADER_BYTES);
    if (get_be16(block) != ZDD_SYNC || beyondCard || shorterThanHeader) {
        end_card_read();
        return card_fail(bnum, -4);
    }
    block[6] |= 0x01;
    WholeFile out(dest);
    if (!out.open(QIODevice::WriteOnly)) {
        end_card_read();
        return card_fail(bnum, -5);
    }
    const int64_t first = std::clamp<int64_t>(filelen, ZDD_HEADER_BYTES, CARD_BLOCK_DATA);
    out.write(reinterpret_cast<const char *>(block), first);
    int64_t left = int64_t(filelen) - first;
    uint32_t addr = CARD_BLOCK_DATA;
    CardCopyProgress progress(bnum);
    while (left > 0) {
        // The recorder sends a block for every acknowledgement: four are taken for every kilobyte.
        for (int b = 0; b < BLOCKS_PER_KB; ++b, addr += CARD_BLOCK_DATA) {
            const int32_t r = card_block(addr, block + b * CARD_BLOCK_DATA);
            if (r != 0) {
                end_card_read();
                out.cancelWriting();
                return card_fail(bnum, r);
            }
        }
        const int64_t n = std::min<int64_t>(left, CARD_WRITE_PIECE);
        out.write(reinterpret_cast<const char *>(block), n);
        left -= n;
        if (progress.stopped(left)) {
            end_card_read();
            out.cancelWriting();
            return progress.stopRun();
        }
    }
    end_card_read();
    if (!out.commit())
        return card_fail(bnum, -5);
    report(bnum, filelen);
    return 0;
}

// The definition upload: identification, the clock, the file's lines, and the recorder's time to store
// them. True when the definition was sent (or the recorder takes none); false when there was no recorder
// or no file, the run is stopping, or the recorder was lost meanwhile (a write that did not go out whole,
// the link gone after the wait): it has not got the definition, and port 1 is closed, as after an
// identification that failed.
bool upload_definition(const QString &path, int32_t flags)
{
    if (Utils::checkpad(1) != 0)
        return false;
    if (subtype == 17)
        return true; // this recorder takes no definition
    _szdclk();
    if (run_stopping())
        return false; // the clock was set; the definition is not sent
    QFile f;
    if (!open_script_file(f, path, MAX_STREAMED_FILE_BYTES))
        return false;
    const QByteArray all = f.read(1 << 20);
    // The header line ends at the first CR; a file written with line feeds alone ends it there.
    qsizetype cr = all.indexOf('\r');
    if (cr < 0)
        cr = all.indexOf('\n');
    if (cr < 0)
        return false;
    const QByteArray text = all.mid(cr + 1, DEF_FILE_MAX);
    if (text.isEmpty())
        return false;
    bool whole = send((flags & 2) ? "SAP\r" : "SA\r");
    for (const QByteArray &line : definition_lines(text))
        whole = swrite1(line) == line.size() && whole;
    // The recorder stores the definition meanwhile; a stop ends the wait, the definition sent whole.
    sleep_ms(1000);
    if (!whole || link_gone()) {
        sclose1();
        return false;
    }
    return true;
}

} // namespace

void command_to_recorder()
{
    if (online == 1)
        online_interrupted = true;
}

bool line_quiet(int ms)
{
    const uint32_t opening = Utils::port1_opening();
    const bool cut = port1_replies.cutOn != 0 && port1_replies.cutOn == opening;
    port1_replies.cutOn = 0;
    // Without a cut reply the line counts as quiet once nothing waits; after one, once it has been quiet a
    // reply's time (what of the rest comes meanwhile is dropped). The bound is on the bytes: a far end
    // that still sends when the command's time is up fails the command.
    const double start = GetUs();
    const double until = start + ms * 1000.0;
    double quietUntil = cut ? start + REPLY_TIMEOUT_MS * 1000.0 : start;
    bool late = false;
    for (;;) {
        if (_gs_srdy1() > 0) {
            late = true;
            const double left = until - GetUs();
            if (left <= 0 || !skipser1_within(int(left / 1000) + 1, recorder_wait_turn))
                return false;
            if (cut)
                quietUntil = GetUs() + REPLY_TIMEOUT_MS * 1000.0;
        }
        if (GetUs() >= quietUntil)
            break;
        if (sleep_ms(1))
            return false;
    }
    // A text field that ended at its line end with its time up, its rest waited for now: only a field that
    // nothing followed shows a recorder that ends its texts there.
    if (cut && port1_replies.textsLearning && port1_replies.textsOn == opening) {
        port1_replies.textsKnown = !late;
        port1_replies.textsLearning = false;
    }
    return true;
}

namespace Utils {

QString port_line(const QString &port)
{
    return QStringLiteral("\rPort: ") + (port.isEmpty() ? QStringLiteral("none chosen") : port_title(port));
}

int32_t checkpad(int openflag)
{
    if (openflag)
        sopen1(recorderPort());
    if (!spath1)
        return -1;
    sbaud1(recorderBaud());
    QByteArray reply;
    for (int attempt = 1;; ++attempt) {
        if (sleep_ms(100))
            return ident_failed(IDENT_STOPPED);
        // The line must be quiet before the command, within the time its reply has.
        if (!line_quiet(IDENT_REPLY_STEPS * 100))
            return ident_failed(run_stopping() ? IDENT_STOPPED : -2);
        command_to_recorder();
        send("VS\r");
        // Up to 30 steps of 100 ms for the first byte, measured by the clock, so the steps never add up
        // beyond the three seconds.
        const double until = GetUs() + IDENT_REPLY_STEPS * 100000.0;
        while (_gs_srdy1() <= 0 && GetUs() < until)
            if (sleep_ms(100))
                return ident_failed(IDENT_STOPPED);
        if (sleep_ms(100))
            return ident_failed(IDENT_STOPPED);
        if (_gs_srdy1() <= 0)
            return ident_failed(-2);
        // What has come by now, and, when its line end (CR LF) is not among it yet, the rest up to that
        // line end as it comes, within the time the first byte had: a bridge on the way may hand the
        // reply on in pieces far apart, and an LF left behind would be the first byte of the next reply.
        const double lineUntil = until + 100000.0;
        reply.clear();
        for (;;) {
            if (const int32_t w = _gs_srdy1(); w > 0) {
                QByteArray piece(std::min<int32_t>(w, int32_t(IDENT_REPLY_BYTES - reply.size())), '\0');
                const int32_t n = Serial_Read(spath1, reinterpret_cast<uint8_t *>(piece.data()), int32_t(piece.size()));
                reply += piece.left(std::max(n, 0));
            }
            if (reply.contains("\r\n") || reply.size() >= IDENT_REPLY_BYTES)
                break;
            if (GetUs() >= lineUntil) {
                reply_cut();
                break;
            }
            if (sleep_ms(1))
                return ident_failed(IDENT_STOPPED);
        }
        version = int16_t(parse_decimal(reply, 0, 4));
        subvers = uint16_t(parse_decimal(reply, 5, 2));
        if (subvers == RECORDER_FAMILY)
            break;
        if (attempt == IDENT_ATTEMPTS)
            return ident_failed(-3);
    }
    xccap = parse_decimal_run(reply, 8);

    if (const Reply r = ask("%00\r", reply, STATUS_REPLY_BYTES); r != Reply::Read)
        return reply_failed(r);
    recstatus = parse_hex(reply, 0, 2);

    if (const Reply r = ask("%13\r", reply, STATUS_REPLY_BYTES); r != Reply::Read)
        return reply_failed(r);
    subtype = 1;
    if (reply.size() > 2 && reply[2] == '-') {
        QByteArray more;
        if (const Reply r = read_reply(more, SUBTYPE_REST_BYTES); r != Reply::Read)
            return reply_failed(r);
        reply += more;
        subtype = int16_t(parse_hex(reply, 3, 2));
    }

    if (const Reply r = ask_text("%08\r", reply); r != Reply::Read)
        return reply_failed(r);
    store_text_item(reply, battstr);
    if (const Reply r = ask_text("%09\r", reply); r != Reply::Read)
        return reply_failed(r);
    store_text_item(reply, namestr);
    return 0;
}

void CheckDevice(int openflag)
{
    // Port 1 as it was found: the service console's, when one is open. It is given back after the
    // identification (which closes it, or took it over for another name), before an alert is shown, so
    // the console goes on talking to its recorder.
    const QString held = port1_name();
    const auto giveBack = [&held] {
        if (held.isEmpty())
            sclose1();
        else if (Utils::sopen1(held))
            sbaud1(maxbaud);
    };
    // The alert names the port it asked: a user who sees another recorder's answer (or none) knows why.
    const QString asked = recorderPort();
    const uint16_t baud = recorderBaud();
    const uint16_t before = maxbaud;
    const int32_t res = checkpad(openflag);
    if (res != 0) {
        maxbaud = before;
        giveBack();
        ZDError(res, asked);
        return;
    }
    giveBack();
    const char *baudtext = "";
    switch (baud) {
    case 0: baudtext = "9.6 kbaud"; break;
    case 3: baudtext = "57.6 kbaud"; break;
    case 4: baudtext = "115.2 kbaud"; break;
    case 5: baudtext = "230.4 kbaud"; break;
    default: break;
    }
    const QString text = QString::asprintf("Recorder Type: %s\rFirmware Vers: %4.4d : %s\rBattery: %s, Card: %d kB",
                                           model_name(subtype).toUtf8().constData(), int(version), baudtext,
                                           battstr, int(xccap)) +
                         port_line(asked);
    platform::current().alert(QStringLiteral("Recorder info:"), text, {QStringLiteral("OK")});
}

void ZDError(int32_t code, const QString &port)
{
    if (run_stopping())
        return;
    QString text;
    if (code == -1)
        text = QStringLiteral("Serial Port error !");
    else if (code == -2)
        text = QStringLiteral("Device does not respond !");
    else
        text = QStringLiteral("Wrong device!");
    if (!port.isNull())
        text += port_line(port);
    platform::current().alert(QStringLiteral("Attention!"), text, {QStringLiteral("OK")});
}

} // namespace Utils

namespace ZDUtils {

int32_t StartRecording(const QString &path, int32_t flags)
{
    if (Utils::checkpad(1) != 0)
        return 1;
    if (recstatus != 0)
        return 2;
    // A definition that did not reach the recorder (its link went during the upload included) is told
    // as such (4), not as a recorder that does not answer.
    if (!path.isEmpty() && !upload_definition(path, 0))
        return 4;
    // A stop during the definition's upload is taken here: the recorder keeps the definition it was
    // sent, and no recording starts.
    if (run_stopping())
        return 4;
    bool whole = send("%9401\r");
    whole = send("%9023\r") && whole;
    // A line that never goes quiet is no recorder taking the start.
    if (!line_quiet(REPLY_TIMEOUT_MS)) {
        sclose1();
        return 1;
    }
    whole = send((flags & 1) ? "YA\r" : "YO\r") && whole;
    // The recorder does not answer the start: a recorder lost as the commands went out shows only in its
    // link, looked at once more a moment later. A stop meanwhile changes nothing: the start went out.
    sleep_ms(START_LINK_CHECK_MS);
    if (!whole || link_gone()) {
        sclose1();
        return 1;
    }
    return 0;
}

int32_t StopRecording()
{
    if (Utils::checkpad(1) != 0)
        return 1;
    if (recstatus != 0)
        send("#\r");
    sclose1();
    return 0;
}

int32_t SendDefFile(const QString &path, int32_t flags)
{
    return upload_definition(path, flags) ? 0 : -1;
}

QString Get_ZDStat()
{
    if (Utils::checkpad(1) != 0)
        return QString();
    WaitMs_BgTasks(100);
    if (run_stopping())
        return QString();
    if (!line_quiet(REPLY_TIMEOUT_MS)) {
        sclose1();
        return QString();
    }
    send("%0d0902060708030a0a\r");
    WaitMs_BgTasks(100);
    QString result = recstatus ? QStringLiteral("1,") : QStringLiteral("0,");
    QStringList lines;
    for (int i = 0; i < STATUS_LINES; ++i) {
        QByteArray text;
        if (get1sline1(text) < 0)
            reply_cut();
        lines << QString::fromLatin1(text);
    }
    return result + lines.join(QLatin1Char(','));
}

int32_t ReadZDD(const QString &, const QString &dest, int bnum)
{
    const QString card = card_file();
    if (!card.isEmpty())
        return read_from_drive(card, dest, bnum);
    return read_from_port(dest, bnum);
}

int32_t ChkSPort(const QString &name)
{
    const PortHandle h = Serial_Open(name.toUtf8());
    if (!h)
        return 0;
    Serial_Close(h);
    return 1;
}

int32_t ChkSPortO(const QString &name, int16_t baud)
{
    Utils::SOpen2(name, uint16_t(baud));
    return spath2 ? 1 : 0;
}

} // namespace ZDUtils

void _szdclk()
{
    swrite1(clock_command(local_time ? local_time() : QDateTime::currentDateTime()));
    sleep_ms(500);
}

int32_t _rd1kb(uint8_t *buf)
{
    const double start = GetUs();
    while (_gs_srdy1() < CARD_BLOCK_BYTES) {
        if (link_gone() || GetUs() - start > CARD_BLOCK_TIMEOUT_MS * 1000.0)
            return -1;
        if (sleep_ms(1))
            return CARD_BLOCK_STOPPED;
    }
    uint8_t block[CARD_BLOCK_BYTES];
    if (Serial_Read(spath1, block, CARD_BLOCK_BYTES) != CARD_BLOCK_BYTES)
        return -1;
    std::memcpy(buf, block, CARD_BLOCK_DATA);
    const uint8_t ack = CARD_BLOCK_ACK;
    swrite1(&ack, 1);
    uint16_t sum = 0;
    for (int i = 0; i < CARD_BLOCK_DATA; ++i)
        sum = uint16_t(sum + block[i]);
    return sum != get_be16(block + CARD_BLOCK_DATA) ? 1 : 0;
}

QByteArray clock_command(const QDateTime &local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    char text[32];
    std::snprintf(text, sizeof text, "C%2.2d%2.2d%2.2d%2.2d%2.2d%2.2d\r", t.hour(), t.minute(), t.second(),
                  d.day(), d.month(), d.year() % 100);
    return QByteArray(text);
}

// Whether the recorder takes a definition line: not "*" and "X" lines, and "C" lines only with "$0".."$7"
// at offset 20.
static bool sent_to_recorder(const QByteArray &line)
{
    const char first = line.isEmpty() ? '\0' : line[0];
    if (first == '*' || first == 'X')
        return false;
    return first != 'C' || (line.size() > 21 && line[20] == '$' && line[21] >= '0' && line[21] <= '7');
}

QList<QByteArray> definition_lines(const QByteArray &text)
{
    QList<QByteArray> lines;
    if (!text.contains('\r')) {
        // A file with line feeds alone: its lines go to the recorder ended by the CR it expects.
        for (const DefLine &l : def_lines(text))
            if (sent_to_recorder(l.text))
                lines << l.text + (l.end.isEmpty() ? QByteArray() : QByteArray("\r"));
        return lines;
    }
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\r', pos);
        end = end < 0 ? text.size() : end + 1;
        if (end < text.size() && text[end] == '\n')
            ++end;
        const QByteArray line = text.mid(pos, end - pos);
        pos = end;
        if (sent_to_recorder(line))
            lines << line;
    }
    return lines;
}

QString model_name(int16_t subtype)
{
    // The recorder models of the family by subtype code; codes 3 and 4 are one model.
    switch (subtype) {
    case 1: return QStringLiteral("Recorder 1");
    case 2: return QStringLiteral("Recorder 2");
    case 3:
    case 4: return QStringLiteral("Recorder 3");
    case 5: return QStringLiteral("Recorder 5");
    case 6: return QStringLiteral("Recorder 6");
    case 7: return QStringLiteral("Recorder 7");
    case 8: return QStringLiteral("Recorder 8");
    case 10: return QStringLiteral("Recorder 10");
    case 12: return QStringLiteral("Recorder 12");
    case 17: return QStringLiteral("Recorder 17");
    case 24: return QStringLiteral("Recorder 24");
    default: return QStringLiteral("unknown");
    }
}

void set_local_time_source(std::function<QDateTime()> now)
{
    local_time = std::move(now);
}

void set_card_roots(std::function<QStringList()> roots)
{
    card_roots = roots ? std::move(roots) : [] { return default_card_roots(); };
}

QStringList default_card_roots()
{
    // A memory card in a reader is a removable file system mounted under the media folders.
    QStringList roots;
    for (const QStorageInfo &s : QStorageInfo::mountedVolumes()) {
        const QString p = s.rootPath();
        if (s.isValid() && s.isReady() &&
            (p.startsWith(QLatin1String("/media/")) || p.startsWith(QLatin1String("/run/media/")) ||
             p.startsWith(QLatin1String("/mnt/"))))
            roots << p;
    }
    return roots;
}
