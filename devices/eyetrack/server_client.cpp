// The eye-tracker server client (see server_client.h). Requests go out as the bytes of their text without
// a line end; replies come back as lines. The exchange is asynchronous: a command that sends a request
// clears the status code, and the reply's code arrives with a later background pass.
#include "devices/eyetrack/server_client.h"

#include "devices/eyetrack/c_format.h"
#include "devices/eyetrack/mailbox.h"
#include "devices/json/json.h"
#include "platform/ports/sockets.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/whole_file.h"
#include "engine/timebase.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Turns numbered script commands into JSON requests on the TCP link and folds the reply lines into
// the four global records below. Command 0 must succeed before a poll does anything, since it sets
// eyetrackerup. From then on EyeTrackerPoll gathers bytes into one line per pass, DecodeJSON
// spreads that line over the records, and a line with a frame also goes to the log if one is open.
// The reading commands copy whatever the records hold at that moment, so a script sends a request,
// lets background passes run and then asks for the status code or the values.
ET_CMD etcmd;
GAZEDATA gazedata;
Screen screen;
CALIBRESULT calibresult;
bool eyetrackerup = false;

namespace {

// GetMs time of the last heartbeat. Connecting leaves it alone, so the first poll after a long
// pause sends a heartbeat at once.
double hbtime = 0;
// The g.time last handed out by command 7, which lets that command tell a new frame from one the
// script already has.
int32_t last_frame_time = 0;
// Raised by decode_frame and returned by DecodeJSON; this is how a frame nested deep in a reply
// reaches the poll that writes the log.
bool pgflg = false;
// The line being gathered. It and streamindex outlive a poll, so a line that arrives in several
// pieces is completed over several passes.
char streambuffer[ET_STREAM_BYTES];
int streamindex = 0;
// Bytes read from the link and not yet taken into a line: a poll ends with the first whole line, and the
// bytes behind it wait here for the next pass.
QByteArray pending;
FILE *et_wfp = nullptr;
// The time of the first frame logged after the log was opened, from which the log's time column
// counts. It holds a real value once gdzero_taken is true; a separate flag is needed because 0 is
// itself a possible time.
int32_t gdzerotime = 0;
bool gdzero_taken = false;

constexpr int ARRAY_FRAME_VALUES = 21;
constexpr int ARRAY_SCREEN_VALUES = 5;
// Room for the 5 leading values and 16 points of 14 values: 5 + 16 * 14 = 229. It must grow with
// ET_CALIB_POINTS or CALIB_POINT_VALUES, or command 13 would write past the array.
constexpr uint32_t ARRAY_CALIB_MIN = 229;
constexpr int CALIB_POINT_VALUES = 14;

// Asks for the whole state at once, so that the reply fills etcmd, screen, calibresult and
// gazedata after a connect.
const char *const GET_REQUEST =
    "{\"category\":\"tracker\",\"request\":\"get\",\"values\":[\"push\",\"heartbeatinterval\",\"version\","
    "\"trackerstate\",\"framerate\",\"iscalibrated\",\"iscalibrating\",\"calibresult\",\"frame\",\"screenindex\","
    "\"screenresw\",\"screenresh\",\"screenpsyw\",\"screenpsyh\"]}";

void send(const QByteArray &request)
{
    tcp_write(reinterpret_cast<const uint8_t *>(request.constData()), int32_t(request.size()));
}

// A request that a reply answers: the status code waits for it.
void send_request(const QByteArray &request)
{
    // Cleared before sending, so a nonzero code seen later was decoded after this request. Replies
    // are not matched to requests: whichever line carries a status code sets it.
    etcmd.statuscode = 0;
    send(request);
}

// The script array n (1..100) with at least min elements: 0, 1 n outside, 2 too small.
int array_for(int32_t n, uint32_t min, ABUFF *&a)
{
    // Script arrays count from 1, the table from 0. On result 1 the pointer is left as it was, so
    // callers must return before using it.
    if (n < 1 || n > NUM_ABUFFERS)
        return 1;
    a = &abuffers[n - 1];
    return a->ADRESS && a->SIZE >= min ? 0 : 2;
}

// ---- Decoding ----

struct Reader {
    const QByteArray &text;
    const std::vector<jsmntok_t> &t;
    // Does no bounds check of its own; members hands out value indices that are inside the token
    // list.
    QByteArray str(int i) const { return json_token_tostr(text, t[size_t(i)]); }
    bool is(int i, jsmntype_t type) const { return i < int(t.size()) && t[size_t(i)].type == type; }
    // A number in the C form; 0 for anything else.
    double num(int i) const
    {
        bool ok = false;
        const double v = str(i).trimmed().toDouble(&ok);
        // Text that is no number, and infinities and NaN, become 0, which keeps the casts and the
        // fmod that follow defined.
        return ok && std::isfinite(v) ? v : 0.0;
    }
    // The low 32 bits of an integer: the server's millisecond times do not fit, their differences do.
    int32_t int32(int i) const
    {
        const double v = num(i);
        // Reducing modulo 2^32 before the cast keeps the conversion in range. 1400000000000 leaves
        // 4135628800, which as a signed number is -159338496; -1 becomes 4294967295 and then -1
        // again.
        const double r = std::fmod(std::trunc(v), 4294967296.0);
        return int32_t(uint32_t(int64_t(r < 0 ? r + 4294967296.0 : r)));
    }
    // Anything but the exact text false counts as true, including 0 and null.
    bool flag(int i) const { return str(i) != "false"; }
    // Calls f(key, value index) for each key of the object at i.
    template <typename F>
    void members(int i, F f) const
    {
        if (!is(i, JSMN_OBJECT))
            return;
        const int keys = t[size_t(i)].size;
        // The first key follows the object's own token, and each value follows its key. json_skip
        // steps over the whole value, nested objects included, so j lands on the next key. The
        // check on j + 1 stops the walk if the tokens end early.
        int j = i + 1;
        for (int k = 0; k < keys && j + 1 < int(t.size()); ++k) {
            f(str(j), j + 1);
            j = json_skip(t, j + 1);
        }
    }
    // Like the other pair and triple readers, writes just the members that are present; a missing
    // one keeps its earlier value.
    void xy(int i, float &x, float &y) const
    {
        members(i, [&](const QByteArray &key, int v) {
            if (key == "x")
                x = float(num(v));
            else if (key == "y")
                y = float(num(v));
        });
    }
    void pixels(int i, int16_t &x, int16_t &y) const
    {
        members(i, [&](const QByteArray &key, int v) {
            if (key == "x")
                x = trunc16(num(v));
            else if (key == "y")
                y = trunc16(num(v));
        });
    }
    void three(int i, const char *a, const char *b, const char *c, float &fa, float &fb, float &fc) const
    {
        members(i, [&](const QByteArray &key, int v) {
            if (key == a)
                fa = float(num(v));
            else if (key == b)
                fb = float(num(v));
            else if (key == c)
                fc = float(num(v));
        });
    }
};

void decode_eye(const Reader &r, int i, int16_t &raw_x, int16_t &raw_y, int16_t &avg_x, int16_t &avg_y, float &psize,
                float &pc_x, float &pc_y)
{
    r.members(i, [&](const QByteArray &key, int v) {
        if (key == "raw")
            r.pixels(v, raw_x, raw_y);
        else if (key == "avg")
            r.pixels(v, avg_x, avg_y);
        else if (key == "psize")
            psize = float(r.num(v));
        else if (key == "pcenter")
            r.xy(v, pc_x, pc_y);
    });
}

void decode_frame(const Reader &r, int i)
{
    if (!r.is(i, JSMN_OBJECT))
        return;
    // Set as soon as the frame proves to be an object, whatever it contains. The record is not
    // cleared first, so fields missing from this frame keep the values of the one before.
    pgflg = true;
    GAZEDATA &g = gazedata;
    r.members(i, [&](const QByteArray &key, int v) {
        if (key == "timestamp") {
            // The record holds 63 characters; a longer time stamp is cut.
            const QByteArray s = r.str(v).left(ET_TIMESTAMP_CHARS - 1);
            std::memcpy(g.timestamp, s.constData(), size_t(s.size()));
            g.timestamp[s.size()] = 0;
        } else if (key == "time") {
            g.time = r.int32(v);
        } else if (key == "state") {
            // Goes through int32 so that a state with the top bit set keeps its bits in the
            // unsigned field.
            g.state = uint32_t(r.int32(v));
        } else if (key == "fix") {
            g.fix = r.flag(v);
        } else if (key == "raw") {
            r.pixels(v, g.raw_x, g.raw_y);
        } else if (key == "avg") {
            r.pixels(v, g.avg_x, g.avg_y);
        } else if (key == "lefteye") {
            decode_eye(r, v, g.l_raw_x, g.l_raw_y, g.l_avg_x, g.l_avg_y, g.l_psize, g.l_pc_x, g.l_pc_y);
        } else if (key == "righteye") {
            decode_eye(r, v, g.r_raw_x, g.r_raw_y, g.r_avg_x, g.r_avg_y, g.r_psize, g.r_pc_x, g.r_pc_y);
        }
    });
}

void decode_calibpoint(const Reader &r, int i, CALIBPOINTS &p)
{
    r.members(i, [&](const QByteArray &key, int v) {
        if (key == "state")
            p.state = trunc16(r.num(v));
        else if (key == "cp")
            r.xy(v, p.cp_x, p.cp_y);
        else if (key == "mecp")
            r.xy(v, p.mecp_x, p.mecp_y);
        else if (key == "acd")
            r.three(v, "ad", "adl", "adr", p.acd_ad, p.acd_adl, p.acd_adr);
        else if (key == "mepix")
            r.three(v, "mep", "mepl", "mepr", p.mepix_mep, p.mepix_mepl, p.mepix_mepr);
        else if (key == "asdp")
            r.three(v, "asd", "asdl", "asdr", p.asdp_asd, p.asdp_asdl, p.asdp_asdr);
    });
}

void decode_calibresult(const Reader &r, int i)
{
    r.members(i, [&](const QByteArray &key, int v) {
        if (key == "result") {
            calibresult.result = r.flag(v);
        } else if (key == "deg") {
            calibresult.deg = float(r.num(v));
        } else if (key == "degl") {
            calibresult.degl = float(r.num(v));
        } else if (key == "degr") {
            calibresult.degr = float(r.num(v));
        } else if (key == "num") {
            calibresult.num = float(r.num(v));
        } else if (key == "calibpoints" && r.is(v, JSMN_ARRAY)) {
            // The record holds 16 points; more are passed over.
            const int n = r.t[size_t(v)].size;
            // Elements past the sixteenth must still be skipped token by token, as j is the sole
            // position in the array. Points that the reply leaves out keep their earlier contents.
            int j = v + 1;
            for (int k = 0; k < n && j < int(r.t.size()); ++k) {
                if (k < ET_CALIB_POINTS)
                    decode_calibpoint(r, j, calibresult.calibpoints[k]);
                j = json_skip(r.t, j);
            }
        }
    });
}

// Gives the position in the list, so the order of the names at the call fixes the stored numbers:
// "tracker" is 0 and "heartbeat" 2. An unknown name gives -1, on which the callers keep the old
// value.
int16_t index_of(const QByteArray &s, std::initializer_list<const char *> names)
{
    int16_t k = 0;
    for (const char *n : names) {
        if (s == n)
            return k;
        ++k;
    }
    return -1;
}

// ---- The gaze log ----

void write_log(const QByteArray &text)
{
    if (et_wfp)
        std::fwrite(text.constData(), 1, size_t(text.size()), et_wfp);
}

// Writes 21 columns in the order of command 7's array, but with the time relative to the first
// logged frame. The caller must have checked that a log is open, because the flush uses et_wfp
// directly.
void write_frame_line()
{
    const GAZEDATA &g = gazedata;
    if (!gdzero_taken) {
        gdzerotime = g.time;
        gdzero_taken = true;
    }
    // Subtracting as unsigned numbers carries the difference across the 32-bit wrap: from
    // 2147483640 to -2147483646 gives 10, where a signed subtraction would overflow.
    QByteArray line = c_format("%d\t", int32_t(uint32_t(g.time) - uint32_t(gdzerotime)));
    line += c_format("%d\t%d\t", int(g.fix), int(g.state));
    for (int16_t v : {g.raw_x, g.raw_y, g.avg_x, g.avg_y, g.l_raw_x, g.l_raw_y, g.l_avg_x, g.l_avg_y})
        line += c_format("%d\t", int(v));
    line += PutFloatKomma("%3.2f\t", g.l_psize) + PutFloatKomma("%3.2f\t", g.l_pc_x) +
            PutFloatKomma("%3.2f\t", g.l_pc_y);
    for (int16_t v : {g.r_raw_x, g.r_raw_y, g.r_avg_x, g.r_avg_y})
        line += c_format("%d\t", int(v));
    line += PutFloatKomma("%3.2f\t", g.r_psize) + PutFloatKomma("%3.2f\t", g.r_pc_x) +
            PutFloatKomma("%3.2f\n", g.r_pc_y);
    write_log(line);
    // Flushed for each frame, so the lines written so far are in the file even if the program ends
    // abruptly.
    std::fflush(et_wfp);
}

int32_t open_log(TCL_EXECUTE &ex, int32_t n, int32_t option)
{
    // A second open is refused rather than replacing the running log; command 15 has to close it
    // first. The results 1 to 4 mean already open, string number outside the range, empty name,
    // and file not opened.
    if (et_wfp)
        return 1;
    if (n < 1 || n > NUM_SBUFFERS)
        return 2;
    const QString name = sbuffers[n - 1];
    if (name.isEmpty())
        return 3;
    const QString path = ex.ConstructPath(name);
    FILE *fp = open_stream_for_writing(QFile::encodeName(path)); // a pipe nobody reads fails, never waits
    if (!fp)
        return 4;
    et_wfp = fp;
    // Set after the file is open, so a failed open leaves the shared option untouched, and before
    // the header, whose numbers already use it. Just the low byte counts: 256 gives 0 and so a
    // decimal comma.
    flt_komma = uint8_t(option & 0xFF);
    // The header is a snapshot of screen and calibresult at opening. It shows zeros if no reply or
    // command has filled them yet, so the script should open the log after those values have
    // arrived.
    QByteArray header = c_format("%d\t%d\t%d\t", screen.screenindex, screen.screenresw, screen.screenresh);
    header += c_number("%1.4f\t", double(screen.screenpsyw));
    header += PutFloatKomma("%1.4f\t", screen.screenpsyh) + PutFloatKomma("%1.2f\t", calibresult.deg) +
              PutFloatKomma("%1.2f\t", calibresult.degl) + PutFloatKomma("%1.2f\n", calibresult.degr);
    write_log(header);
    std::fflush(et_wfp);
    gdzerotime = 0;
    // Makes the next frame the new zero of the time column.
    gdzero_taken = false;
    return 0;
}

// Returns 1 if the server process is not found and 2 if the link cannot be opened; in both cases
// the state stays as it was.
int32_t connect()
{
    if (!process_running(EYETRACKER_SERVER_PROCESS))
        return 1;
    if (tcp_open(EYETRACKER_SERVER_ADDRESS, EYETRACKER_SERVER_PORT) != 0)
        return 2;
    eyetrackerup = true;
    // Drops any half line and unread bytes of an earlier link, which would otherwise be joined to
    // the first reply of this one.
    streamindex = 0;
    pending.clear();
    etcmd.statuscode = 0;
    // Milliseconds, in force until the server's own interval arrives in the reply to GET_REQUEST.
    // Left at 0, it would make nearly every poll send a heartbeat.
    etcmd.heartbeatinterval = 10000.0;
    send(GET_REQUEST);
    last_frame_time = 0;
    return 0;
}

} // namespace

bool process_running(const char *name)
{
    // Without a /proc the answer is true, so that the connection attempt itself decides.
    QDir proc(QStringLiteral("/proc"));
    if (!proc.exists())
        return true;
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool listed = false;
    for (const QString &e : entries) {
        bool isPid = false;
        const long pid = e.toLong(&isPid);
        if (!isPid || pid == 0)
            continue;
        listed = true;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(e));
        // A process may end between the listing and this open; it is simply passed over.
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        QByteArray n = comm.readAll();
        if (n.endsWith('\n'))
            n.chop(1);
        // The kernel cuts these names to 15 characters, so a longer name would not match.
        // "EyeTribe.exe" has 12.
        if (n == name)
            return true;
    }
    // If no numbered entry turned up, the list told nothing and counts as unreadable.
    return !listed;
}

bool DecodeJSON(const QByteArray &line)
{
    const std::vector<jsmntok_t> tokens = json_tokenise(line);
    const Reader r{line, tokens};
    if (tokens.empty() || !r.is(0, JSMN_OBJECT))
        return false;
    // Cleared here as well as in the poll, so the result speaks for this line alone, whoever
    // calls.
    pgflg = false;
    // The walk over the members cannot be broken off from inside, so this flag makes the remaining
    // keys do nothing. Keys that came before a malformed "values" have already taken effect.
    bool stop = false;
    r.members(0, [&](const QByteArray &key, int v) {
        if (stop)
            return;
        if (key == "category") {
            const int16_t c = index_of(r.str(v), {"tracker", "calibration", "heartbeat"});
            if (c >= 0)
                etcmd.category = c;
        } else if (key == "request") {
            const int16_t q = index_of(r.str(v), {"get", "set", "start", "pointstart", "pointend", "abort", "clear"});
            if (q >= 0)
                etcmd.request = q;
        } else if (key == "statuscode") {
            etcmd.statuscode = trunc16(r.num(v));
        } else if (key == "values") {
            if (!r.is(v, JSMN_OBJECT)) {
                stop = true;
                return;
            }
            r.members(v, [&](const QByteArray &k, int w) {
                if (k == "push")
                    etcmd.push = r.flag(w);
                else if (k == "iscalibrated")
                    etcmd.iscalibrated = r.flag(w);
                else if (k == "iscalibrating")
                    etcmd.iscalibrating = r.flag(w);
                else if (k == "heartbeatinterval")
                    etcmd.heartbeatinterval = r.int32(w);
                else if (k == "version")
                    etcmd.version = r.int32(w);
                else if (k == "trackerstate")
                    etcmd.trackerstate = r.int32(w);
                else if (k == "framerate")
                    etcmd.framerate = r.int32(w);
                else if (k == "screenindex")
                    screen.screenindex = r.int32(w);
                else if (k == "screenresw")
                    screen.screenresw = r.int32(w);
                else if (k == "screenresh")
                    screen.screenresh = r.int32(w);
                else if (k == "screenpsyw")
                    screen.screenpsyw = float(r.num(w));
                else if (k == "screenpsyh")
                    screen.screenpsyh = float(r.num(w));
                else if (k == "frame")
                    decode_frame(r, w);
                else if (k == "calibresult")
                    decode_calibresult(r, w);
            });
        }
    });
    return pgflg;
}

void EyeTrackerPoll()
{
    if (!eyetrackerup)
        return;
    const double now = GetMs();
    // Sent ahead of reading, so a pass without incoming data still keeps the heartbeat going.
    if (now - hbtime > etcmd.heartbeatinterval) {
        send("{\"category\":\"heartbeat\"}");
        hbtime = now;
    }
    // The link is read again only when the earlier bytes are used up. If two replies arrive
    // together, this pass decodes the first and the next pass the second, without touching the
    // link.
    if (pending.isEmpty()) {
        // The poll runs in every pass, the waits' too: it takes what has come and never waits for more.
        const int32_t waiting = tcp_getlen(nullptr, INT32_MAX, 0);
        if (waiting <= 0)
            return;
        pending.resize(waiting);
        const int32_t got = tcp_read(reinterpret_cast<uint8_t *>(pending.data()), waiting);
        // A failed or short read must shrink the buffer to what really came, or the unfilled tail
        // would be parsed as data.
        pending.resize(std::max(got, 0));
    }
    qsizetype used = 0;
    while (used < pending.size()) {
        const char c = pending[used++];
        if (c == '\n' || c == '\0') {
            // There is room for this terminator because the index is reset on reaching 8192: the
            // longest line kept is 8191 characters.
            streambuffer[streamindex] = 0;
            const QByteArray line(streambuffer, streamindex);
            streamindex = 0;
            pgflg = false;
            if (DecodeJSON(line) && et_wfp)
                write_frame_line();
            pgflg = false;
            break;
        }
        streambuffer[streamindex++] = c;
        if (streamindex >= ET_STREAM_BYTES) {
            streamindex = 0; // a line that fills the buffer without ending is discarded
            break;
        }
    }
    // Removes the line just handled with its end mark, or the whole piece if no end was found,
    // those bytes being in streambuffer by now.
    pending.remove(0, used);
}

int32_t Eyetracker::EytrackerCmd(TCL_EXECUTE &ex, int32_t cmd, int32_t opt, int32_t sbn2, int32_t)
{
    ABUFF *a = nullptr;
    switch (cmd) {
    case 0: return connect();
    case 1:
        // Stops polling but leaves the records and an open log alone, so the last values can still
        // be read and the log needs its own command 15.
        tcp_close();
        eyetrackerup = false;
        return 0;
    case 2:
        send_request(opt ? "{\"category\":\"tracker\",\"request\":\"set\",\"values\":{\"push\":true}}"
                         : "{\"category\":\"tracker\",\"request\":\"set\",\"values\":{\"push\":false}}");
        return 0;
    case 3:
        send_request(c_format("{\"category\":\"tracker\",\"request\":\"set\",\"values\":{\"version\":%d}}", opt));
        return 0;
    // 0 after a request means that no code has been decoded yet; the script asks again after
    // further background passes.
    case 4: return etcmd.statuscode;
    case 5: {
        if (const int r = array_for(opt, ARRAY_SCREEN_VALUES, a))
            return r;
        etcmd.statuscode = 0;
        // The local record takes the new values at once, without waiting for the server to accept
        // them.
        screen.screenindex = trunc32(a->ADRESS[0]);
        screen.screenresw = trunc32(a->ADRESS[1]);
        screen.screenresh = trunc32(a->ADRESS[2]);
        screen.screenpsyw = float(a->ADRESS[3]);
        screen.screenpsyh = float(a->ADRESS[4]);
        // The two sizes are not formatted with PutFloatKomma, since a decimal comma would break
        // the JSON.
        send_request(c_format("{\"category\":\"tracker\",\"request\":\"set\",\"values\":{\"screenindex\":%d,"
                              "\"screenresw\":%d,\"screenresh\":%d,\"screenpsyw\":",
                              screen.screenindex, screen.screenresw, screen.screenresh) +
                     c_number("%f", double(screen.screenpsyw)) + ",\"screenpsyh\":" +
                     c_number("%f", double(screen.screenpsyh)) + "}}");
        return 0;
    }
    case 6: {
        if (const int r = array_for(opt, ARRAY_SCREEN_VALUES, a))
            return r;
        etcmd.statuscode = 0;
        a->ADRESS[0] = screen.screenindex;
        a->ADRESS[1] = screen.screenresw;
        a->ADRESS[2] = screen.screenresh;
        a->ADRESS[3] = screen.screenpsyw;
        a->ADRESS[4] = screen.screenpsyh;
        return 0;
    }
    case 7: {
        if (const int r = array_for(opt, ARRAY_FRAME_VALUES, a))
            return r;
        const GAZEDATA &g = gazedata;
        // 3 tells the script that there is no new frame, and its array stays unchanged. As
        // connecting sets the remembered time to 0, this is also the answer before the first frame
        // arrives.
        if (g.time == last_frame_time)
            return 3;
        last_frame_time = g.time;
        const double values[ARRAY_FRAME_VALUES] = {
            double(g.time), g.fix ? 1.0 : 0.0, double(g.state), double(g.raw_x), double(g.raw_y), double(g.avg_x),
            double(g.avg_y), double(g.l_raw_x), double(g.l_raw_y), double(g.l_avg_x), double(g.l_avg_y), g.l_psize,
            g.l_pc_x, g.l_pc_y, double(g.r_raw_x), double(g.r_raw_y), double(g.r_avg_x), double(g.r_avg_y),
            g.r_psize, g.r_pc_x, g.r_pc_y};
        std::copy(values, values + ARRAY_FRAME_VALUES, a->ADRESS);
        return 0;
    }
    case 8: send_request("{\"category\":\"calibration\",\"request\":\"clear\"}"); return 0;
    case 9:
        send_request(c_format("{\"category\":\"calibration\",\"request\":\"start\",\"values\":{\"pointcount\":%d}}", opt));
        return 0;
    case 10:
        send_request(c_format("{\"category\":\"calibration\",\"request\":\"pointstart\",\"values\":{\"x\":%d,\"y\":%d}}",
                              opt, sbn2));
        return 0;
    case 11: send_request("{\"category\":\"calibration\",\"request\":\"pointend\"}"); return 0;
    case 12: send_request("{\"category\":\"calibration\",\"request\":\"abort\"}"); return 0;
    case 13: {
        if (opt < 1 || opt > NUM_ABUFFERS)
            return 1;
        a = &abuffers[opt - 1];
        if (!a->ADRESS || a->SIZE < ARRAY_CALIB_MIN)
            return 0;
        double *e = a->ADRESS;
        e[0] = calibresult.result ? 1 : 0;
        e[1] = calibresult.deg;
        e[2] = calibresult.degl;
        e[3] = calibresult.degr;
        e[4] = calibresult.num;
        const double num = calibresult.num;
        // The server's count is limited to the 16 points stored. With a count of 9 the loop fills
        // elements 5 to 130 and leaves the rest of the array as it was.
        const int points = num > 0 ? int(std::min<double>(num, ET_CALIB_POINTS)) : 0;
        for (int k = 0; k < points; ++k) {
            const CALIBPOINTS &p = calibresult.calibpoints[k];
            const float v[CALIB_POINT_VALUES] = {float(p.state), p.cp_x,      p.cp_y,       p.mecp_x,    p.mecp_y,
                                                 p.acd_ad,       p.acd_adl,   p.acd_adr,    p.mepix_mep, p.mepix_mepl,
                                                 p.mepix_mepr,   p.asdp_asd,  p.asdp_asdl,  p.asdp_asdr};
            // Each point takes 14 elements, starting with its state: point 0 begins at element 5,
            // point 1 at 19.
            for (int m = 0; m < CALIB_POINT_VALUES; ++m)
                e[5 + k * CALIB_POINT_VALUES + m] = v[m];
        }
        return 0;
    }
    case 14: return open_log(ex, opt, sbn2);
    case 15:
        if (!et_wfp)
            return 1;
        std::fclose(et_wfp);
        // Must be cleared with the close, because a null pointer is what marks the log as closed
        // for the poll, for command 14 and for a second command 15.
        et_wfp = nullptr;
        return 0;
    default: return 0;
    }
}

void reset_server_client()
{
    // The link is closed only if this client opened it, as the flag must be read before it is
    // cleared below.
    if (eyetrackerup)
        tcp_close();
    eyetrackerup = false;
    etcmd = ET_CMD{};
    gazedata = GAZEDATA{};
    screen = Screen{};
    calibresult = CALIBRESULT{};
    hbtime = 0;
    last_frame_time = 0;
    pgflg = false;
    streamindex = 0;
    pending.clear();
    if (et_wfp)
        std::fclose(et_wfp);
    et_wfp = nullptr;
    gdzerotime = 0;
    gdzero_taken = false;
}
