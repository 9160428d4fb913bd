// The terminal's command interpreter: local commands (help, port list, modes, default paths, directory
// listings, firmware, DFU and USB commands, the recorder's flash file system and memory dumps) and every
// other line passed to the recorder with a CR.
#include "recorder/tools/firmware.h"
#include "recorder/tools/dfu_programmer.h"
#include "recorder/tools/terminal.h"
#include "recorder/tools/usb_lists.h"

#include "engine/script_file.h"
#include "engine/string_functions.h"
#include "engine/whole_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace rtools {

// Holds the lines both help lists share. It expands to string literals separated by commas, so it
// can stand inside either initialiser, and it is undefined again after the second list. A new
// entry needs its comma, or the compiler joins it to its neighbour.
#define RECORDER_TEST_LINES                                                                                   \
    "    v            - print version of ZD Monitor\n", "    vs           - print short version of ZD status\n", \
        "    cs           - set 24 hour clock to host system time\n",                                         \
        "    sd           - show all serial devices\n", "    cdir         - display recorder card directory\n", \
        "    sr           - start recording\n", "    rs           - stop recording\n"

// Printed by "?". The loop in CheckLine has no count and stops at the first entry that begins with
// the terminating null character, so the closing entry must stay last and no earlier entry may be
// empty.
const char *const help[] = {"ZD Host-Monitor Version 4.0\n", RECORDER_TEST_LINES, ""};

// Printed by "?p" and ended like `help`. The text is not tied to the interpreter: "v", "vs" and
// the entries under "deprecated commands" have no branch in CheckLine and reach the recorder as
// typed.
const char *const phelp[] = {
    "ZD Host-Monitor Version 4.0\n",
    "\nrecorder test commands:\n",
    RECORDER_TEST_LINES,
    "\nprogramming directory commands:\n",
    "    chd          - show current default path\n",
    "    chd path     - change current default path\n",
    "    dir match    - show directory of default path with optional matchcode\n",
    "\nAVR and ARM programming commands:\n",
    "    uf filename  - update firmware with binary file\n",
    "    un filename  - set update hex filename\n",
    "    up           - print update hex filename\n",
    "    ux           - convert hexfile and update firmware\n",
    "    ef filename  - encrpyt hex file to firmware.bin\n",
    "\nAVR32 programming commands:\n",
    "    >            - switch AVR32 CPU type (default=AT32UC3B1128) \n",
    "    udm          - dfu get manufacturer\n",
    "    udn          - dfu get product name\n",
    "    udr          - dfu get product revision\n",
    "    uds          - dfu start program\n",
    "    ude          - dfu erase chip\n",
    "    udd          - dfu dump to file dump.bin\n",
    "    udf (filename) - dfu flash hex file\n",
    "    udp (filename) - dfu erase, flash firmware.hex and start\n",
    "    udx (filename) - switch to dfu boot (via serial port), erase, flash firmware.hex and start\n",
    "    ul           - list all usb devices\n",
    "\nAVR and ARM flash file commands:\n",
    "    fdir         - show flash directory of arm recorder\n",
    "    fwr file     - write file from default path to flash of recorder\n",
    "    frd file     - read file from flash of recorder to default path\n",
    "    fdel file    - delete file from flash of recorder\n",
    "    fformat      - format flash of recorder\n",
    "    fmd name     - create directory on flash of recorder\n",
    "    fdd name     - delete directory from flash of recorder\n",
    "    fcd name     - change directory on flash of recorder\n",
    "    fpl name     - play soundfile from flash of recorder\n\n",
    "    du mem addr  - dump memory contents from address\n",
    "    du card addr - dump sd card contents from address\n",
    "    du cinf      - dump sd card info\n",
    "    du hdcap     - dump sd card partition table\n",
    "    du cstat     - dump sd card status\n",
    "    du rtc       - dump rtc memory\n",
    "    du eep       - dump eeprom memory\n",
    "\ndeprecated commands:\n",
    "    iSSSSSSSS   - get,set digital serial number\n",
    "    K NN SSSSSSSS - get,set analog module serial number\n",
    "    N NN         - get,set current def-file number\n",
    "    ss filename  - set new transfer filename\n",
    "    ssx          - set new transfer baudrate x=1-6 \n",
    "    ssx          - set new transfer mode +=download+start, -=download only\n",
    "    ss           - show current transfer status\n",
    "    s            - transfer filename with xx kb\n",
    "    tl           - test serial link\n",
    "    px           - packetmode x=0:aus, x=1:an\n",
    "    U AAAA (LL)(E)(A) - upload (dump) from adress AAAA LL lines\n",
    "    M AAAA DD    - set memory at adress AAAA to DD data\n",
    "    W AAAA DDDD  - set memory at adress AAAA to DDDD data\n",
    "    t filename   - transfer a File to ZD (no handshake)\n",
    "    te filename  - transfer a File to ZD (with handshake)\n",
    "    A(W)         - dump all AD converters until CR entered\n",
    ""};

#undef RECORDER_TEST_LINES

namespace {

// A flash file read ends after one quiet second; a recorder that never pauses is cut off after this long.
constexpr double FLASH_READ_QUIET_MS = 1000.0;
constexpr double FLASH_READ_LIMIT_MS = 5000.0;
// Bytes sent by flashWrite before it waits for the next "OK"; the last block of a file may be
// shorter.
constexpr int FLASH_BLOCK = 512;

// Strips blanks and tabs at the front only. Line breaks and trailing blanks stay, and a text of
// nothing but blanks comes back empty, which the callers test for.
QString leftTrimmed(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && (s[i] == QLatin1Char(' ') || s[i] == QLatin1Char('\t')))
        ++i;
    return s.mid(i);
}

// "%@%*s" over an empty text: the text, then |width| blanks (a negative width pads on the right, too).
QString padded(const QString &text, int width)
{
    // The width is the number of blanks to append, not the column's total. listDirectory passes
    // the column less the text length: a 10-character name in a column of 30 gets 20 blanks, while
    // the 19-character date gives 12 - 19 = -7 and so gets 7.
    return text + QString(std::abs(width), QLatin1Char(' '));
}

} // namespace

// Dispatches by the first branch that matches, so order counts. Some commands are compared whole
// and others by prefix, and a prefix branch also takes longer words that begin the same way. A
// line no branch claims is not an error but goes to the recorder.
void Terminal::CheckLine(QString line)
{
    // Lets an indented command match. Trailing blanks are not removed here, so "sd " differs from
    // "sd" and would be sent to the recorder.
    line = leftTrimmed(line);
    // Word 1 is the first argument, as the command itself is word 0: "ef a.hex" gives "a.hex". It
    // is empty when there is no argument, and the branches below choose a default or pass the
    // empty name on.
    const QString w1 = Get2Element(line, 1);
    // Sets the quiet count to 19 ticks, about 950 ms at 50 ms each, instead of restarting it. The
    // branches for "cdir", "sr", "rs" and passed-on lines set it to 0 instead.
    auto local = [] { tcount = 19; };
    if (line.isEmpty()) {
        // An empty line still sends a bare CR, so pressing Enter alone reaches the recorder.
        send(QByteArray("\r"));
        local();
    } else if (line == QLatin1String("sd")) {
        const QStringList ports = config_.refreshSerialList();
        for (int i = 0; i < ports.size(); ++i)
            PutStr(QStringLiteral("%1: %2\n").arg(i + 1).arg(ports[i]));
        local();
    } else if (line == QLatin1String("?")) {
        for (int i = 0; *help[i]; ++i)
            PutStr(QString::fromLatin1(help[i]));
        local();
    } else if (line == QLatin1String("?p")) {
        for (int i = 0; *phelp[i]; ++i)
            PutStr(QString::fromLatin1(phelp[i]));
        local();
    } else if (line == QLatin1String("#")) {
        view_.closeWindow();
    } else if (line == QLatin1String(".")) {
        // From here on typed text belongs to typeDirect rather than to this interpreter, and
        // mode() reports 1.
        tmode = 1;
        view_.showDirectMode();
    } else if (line == QLatin1String(">")) {
        // Toggles between the two CPU types before printing, so the message names the type now in
        // force. The DFU commands that follow use it.
        typflg = typflg ? 0 : 1;
        PutStr(typflg ? QStringLiteral("AVR32 CPU = AT32UC3B0256\n") : QStringLiteral("AVR32 CPU = AT32UC3B1128\n"));
        local();
    } else if (line.startsWith(QLatin1String("cdir"))) {
        send(QByteArray("L\r"));
        PutStr(QStringLiteral("Dremalunt card directory:\n"));
        tcount = 0;
    } else if (line == QLatin1String("sr")) {
        send(QByteArray("Y\r"));
        PutStr(QStringLiteral("start recording\n"));
        tcount = 0;
    } else if (line == QLatin1String("rs")) {
        send(QByteArray("#\r"));
        PutStr(QStringLiteral("stop recording\n"));
        tcount = 0;
    } else if (line == QLatin1String("cs")) {
        port_.setClock();
        PutStr(QStringLiteral("Dremalunt clock set\n"));
        local();
    } else if (line == QLatin1String("t1") && istcp) {
        // Taken only on a TCP connection; on a serial port "t1" and "t0" fall through to the last
        // branch and go out with a CR. The request here carries no CR.
        send(QByteArray("GET1"));
        PutStr(QStringLiteral("Telnet on\n"));
        local();
    } else if (line == QLatin1String("t0") && istcp) {
        send(QByteArray("GET0"));
        PutStr(QStringLiteral("Telnet off\n"));
        local();
    } else if (line.startsWith(QLatin1String("un")) || line.startsWith(QLatin1String("up"))) {
        // Both commands share one routine and differ only in name: "un" without text shows the
        // path just as "up" does, and "up" followed by a path sets it.
        hexPath(line.mid(2));
        local();
    } else if (line.startsWith(QLatin1String("ef"))) {
        encrypt_fh(*this, w1.isEmpty() ? QStringLiteral("input.hex") : w1);
        local();
    } else if (line == QLatin1String("ux")) {
        // The limit is measured in UTF-8 bytes, not characters: a path of 130 two-byte letters
        // makes 260 bytes and is refused. The check comes before `ufpath` is set, so a refused
        // path leaves the former one in place.
        if (config_.progpath1().toUtf8().size() > UFPATH_MAX) {
            PutStr(QStringLiteral("hexfile path is too long (at most %1 characters)\n").arg(UFPATH_MAX));
        } else {
            ufpath = config_.progpath1();
            // No file name is passed here, while "uf" below passes one; that is how the two
            // commands differ in this call.
            UpdateFirmware(*this, nullptr);
        }
        local();
    } else if (line.startsWith(QLatin1String("uf"))) {
        if (config_.progpath1().toUtf8().size() > UFPATH_MAX) {
            PutStr(QStringLiteral("hexfile path is too long (at most %1 characters)\n").arg(UFPATH_MAX));
        } else {
            ufpath = config_.progpath1();
            const QString name = w1.isEmpty() ? QStringLiteral("firmware.bin") : w1;
            UpdateFirmware(*this, &name);
        }
        local();
    } else if (line.startsWith(QLatin1String("ud"))) {
        dfu(line.mid(2));
        local();
    } else if (line.startsWith(QLatin1String("ul"))) {
        ListUSBDevices();
        local();
    } else if (line.startsWith(QLatin1String("dir"))) {
        // Takes the whole rest of the line instead of word 1, so a match text may contain blanks.
        listDirectory(leftTrimmed(line.mid(3)));
        local();
    } else if (line.startsWith(QLatin1String("chd"))) {
        // The rest is passed untrimmed because changePath treats an empty text as a request to
        // show the path, but a text of blanks as no change.
        changePath(line.mid(3));
        local();
    } else if (line == QLatin1String("fdir")) {
        // The bare command must be tested before the prefix branch below, which would otherwise
        // take it and send the request that expects a name.
        send(QByteArray("%2301\r"));
        PutStr(QStringLiteral("Dremalunt flash directory:\n"));
        local();
    } else if (line.startsWith(QLatin1String("fdir"))) {
        // The flash commands with a name send two CR-ended lines, first the request code and then
        // the name. The answer is not awaited here but is left to the receive task.
        send(QStringLiteral("%2308\r") + w1 + QStringLiteral("\r"));
        PutStr(QStringLiteral("Dremalunt flash directory:\n"));
        local();
    } else if (line == QLatin1String("fformat")) {
        // Compared whole, unlike its neighbours that take a name: "fformat x" does not send the
        // format request but goes to the recorder as typed.
        send(QByteArray("%2300\r"));
        PutStr(QStringLiteral("format flash file system:\n"));
        local();
    } else if (line.startsWith(QLatin1String("fmd"))) {
        send(QStringLiteral("%2305\r") + w1 + QStringLiteral("\r"));
        PutStr(QStringLiteral("create flash directory: %1\n").arg(w1));
        local();
    } else if (line.startsWith(QLatin1String("fdd"))) {
        send(QStringLiteral("%2306\r") + w1 + QStringLiteral("\r"));
        PutStr(QStringLiteral("delete flash directory: %1\n").arg(w1));
        local();
    } else if (line.startsWith(QLatin1String("fcd"))) {
        send(QStringLiteral("%2307\r") + w1 + QStringLiteral("\r"));
        PutStr(QStringLiteral("change to flash directory: %1\n").arg(w1));
        local();
    } else if (line.startsWith(QLatin1String("fpl"))) {
        send(QStringLiteral("%2601\r") + w1 + QStringLiteral("\r"));
        PutStr(QStringLiteral("play audio file: %1\n").arg(w1));
        local();
    } else if (line.startsWith(QLatin1String("fdel"))) {
        send(QStringLiteral("%2302\r") + w1 + QStringLiteral("\r"));
        PutStr(QStringLiteral("delete flash file: %1\n").arg(w1));
        local();
    } else if (line.startsWith(QLatin1String("frd"))) {
        flashRead(w1);
        local();
    } else if (line.startsWith(QLatin1String("fr ")) &&
               (w1.startsWith(QLatin1String("data")) || w1.startsWith(QLatin1String("logs")))) {
        // Short forms for two fixed files. The blank in "fr " keeps "frd" apart, and "fr" with
        // another word goes to the recorder. flashRead stores them locally as logs.txt and
        // logfile.txt.
        flashRead(w1.startsWith(QLatin1String("data")) ? QStringLiteral("/DATA/logs.txt")
                                                       : QStringLiteral("/SYSTEM/logfile.txt"));
        local();
    } else if (line.startsWith(QLatin1String("fwr"))) {
        flashWrite(w1);
        local();
    } else if (line.startsWith(QLatin1String("du")) && dump(line)) {
        // tcount unchanged: the recorder's answer shows through the receive task.
    } else {
        // The line goes out without its leading blanks and with one CR added.
        send(line + QStringLiteral("\r"));
        tcount = 0;
    }
}

// Shows or sets the hex file path. An empty text shows it, while blanks alone count as a new,
// empty path.
void Terminal::hexPath(const QString &text)
{
    if (text.isEmpty()) {
        PutStr(QStringLiteral("hexfile path => %1\n").arg(config_.progpath1()));
        return;
    }
    const QString path = leftTrimmed(text);
    // A directory is refused without a message. A file that does not exist is accepted, so the
    // path can be set before the file is there.
    if (!path.isEmpty() && QFileInfo(path).isDir())
        return;
    config_.setProgpath1(path);
    PutStr(QStringLiteral("New exfile path => %1\n").arg(path));
    config_.save();
}

// Shows or changes the default path against which file names are resolved. The new path is built
// as plain text first and accepted only if it names an existing directory.
void Terminal::changePath(const QString &text)
{
    if (text.isEmpty()) {
        PutStr(QStringLiteral("data path => %1\n").arg(config_.progpath()));
        return;
    }
    const QString t = leftTrimmed(text);
    const QString current = config_.progpath();
    QString candidate;
    if (t.startsWith(QLatin1Char('/'))) {
        candidate = t;
    } else if (t == QLatin1String("..") && !current.isEmpty()) {
        // Cuts the last part: "/data/a" has its last slash at 5 and becomes "/data", and "/data"
        // with its slash at 0 becomes "/" rather than an empty path.
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        candidate = slash > 0 ? current.left(slash) : QStringLiteral("/");
    } else {
        candidate = current + QLatin1Char('/') + t;
    }
    // The test for an empty text is needed because the candidate would then be the current path
    // plus a slash, which is a directory and would be stored. A refusal prints nothing and keeps
    // the old path.
    if (t.isEmpty() || !QFileInfo(candidate).isDir())
        return;
    config_.setProgpath(candidate);
    PutStr(QStringLiteral("New path => %1\n").arg(candidate));
    config_.save();
}

void Terminal::listDirectory(const QString &match)
{
    const QString path = config_.progpath();
    PutStr(QStringLiteral("directory of: %1\n").arg(path));
    // With no default path set, the process's working directory is listed.
    QDir dir(path.isEmpty() ? QStringLiteral(".") : path);
    QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return numericCompare(a, b) < 0; });
    int number = 0;
    for (const QString &name : names) {
        // The filter above asks for hidden entries too, but names beginning with a dot are dropped
        // here.
        if (name.startsWith(QLatin1Char('.')))
            continue;
        // A case-sensitive search for the text anywhere in the name, not a wildcard: "*.hex" finds
        // only names that contain the star itself.
        if (!match.isEmpty() && !name.contains(match))
            continue;
        const QFileInfo info(dir.filePath(name));
        const QString date = info.lastModified().toString(QStringLiteral("dd:MM:yyyy-HH:mm:ss"));
        char size[32];
        std::snprintf(size, sizeof size, "%8lld", static_cast<long long>(info.size()));
        // Counts only the entries shown, so an entry's number changes with the match text.
        ++number;
        // The three texts are filled in by one `arg` call, so a file name containing something
        // like "%3" is not taken for a placeholder.
        PutStr(QStringLiteral("%1 %2 %3 %4\n")
                   .arg(number, 2, 10, QLatin1Char('0'))
                   .arg(padded(name, 30 - int(name.size())), padded(date, 12 - int(date.size())),
                        QString::fromLatin1(size)));
    }
}

// Runs until the transfer ends and reads the port itself meanwhile. The local file is opened
// before the recorder is asked and committed at the end.
void Terminal::flashRead(const QString &name)
{
    if (name.isEmpty()) {
        PutStr(QStringLiteral("read flash file: no file name given\n"));
        return;
    }
    PutStr(QStringLiteral("read flash file: %1\n").arg(name));
    // The recorder gets the full name, the disk only its last part: "/DATA/logs.txt" becomes
    // "logs.txt". A name without a leading slash is kept whole, inner slashes included.
    const QString local = name.startsWith(QLatin1Char('/')) ? name.mid(name.lastIndexOf(QLatin1Char('/')) + 1) : name;
    if (local.isEmpty()) {
        PutStr(QStringLiteral("read flash file: %1 names no file\n").arg(name));
        return;
    }
    // The file received replaces an older one only when it was written whole. Where it cannot be made
    // (a folder that may not be written) the recorder is not asked for it: its bytes would only scroll
    // over the screen.
    WholeFile out(mcnvpath(local));
    // Serves both the failed open and the failed commit, and reads the error text at the time of
    // the call.
    const auto unwritten = [&] {
        PutStr(QStringLiteral("read flash file: %1 not written: %2\n").arg(local, out.errorString()));
        ++unwrittenFiles;
    };
    if (!out.open(QIODevice::WriteOnly)) {
        unwritten();
        return;
    }
    send(QStringLiteral("%2304\r") + name + QStringLiteral("\r"));
    const double start = clock_.nowMs();
    // Starts at the time of the request, so a recorder that never answers also ends the wait after
    // the quiet time.
    double last = start;
    uint8_t buf[256];
    for (;;) {
        const int32_t waiting = port_.waiting();
        if (waiting > 0) {
            const int32_t n = port_.read(buf, std::min<int32_t>(waiting, sizeof buf));
            if (n > 0)
                out.write(reinterpret_cast<const char *>(buf), n);
            last = clock_.nowMs();
        } else {
            // Waits one millisecond when nothing is there, so the loop does not spin at full load.
            clock_.sleepUntilUs(clock_.nowUs() + 1000);
        }
        const double now = clock_.nowMs();
        if (now - last > FLASH_READ_QUIET_MS)
            break;
        // Counted from the request, not from the last data, so gaps shorter than the quiet time
        // cannot keep the loop alive. What has arrived by then still goes to the commit below.
        if (now - start > FLASH_READ_LIMIT_MS) {
            PutStr(QStringLiteral("read flash file: the recorder did not stop sending\n"));
            break;
        }
    }
    if (!out.commit())
        unwritten();
}

// Sends request code, name and size, waits for "OK", then sends the blocks, each answered by "OK".
// A file of 1300 bytes is announced as "00000514" and goes out as blocks of 512, 512 and 276.
// Success prints nothing further.
void Terminal::flashWrite(const QString &name)
{
    PutStr(QStringLiteral("write flash file: %1\n").arg(name));
    QFile in;
    // An empty name is caught before it is resolved against the default path. A file that cannot
    // be opened under the size limit gets the same message.
    if (name.isEmpty() || !open_script_file(in, mcnvpath(name), MAX_DATA_FILE_BYTES)) {
        PutStr(QStringLiteral("file not found!\n"));
        return;
    }
    char head[16];
    std::snprintf(head, sizeof head, "%8.8x\r", static_cast<unsigned>(in.size()));
    send(QStringLiteral("%2303\r") + name + QStringLiteral("\r"));
    send(QByteArray(head));
    // The first answer may take a second, as nothing has been confirmed yet; the blocks are given
    // 100 ms each. No file data is sent before this "OK".
    if (!GetSerString(1000, 4).startsWith("OK")) {
        PutStr(QStringLiteral("Communication error 1\n"));
        return;
    }
    for (;;) {
        const QByteArray block = in.read(FLASH_BLOCK);
        if (block.isEmpty())
            break;
        send(block);
        if (!GetSerString(100, 4).startsWith("OK")) {
            PutStr(QStringLiteral("Communication error 2\n"));
            return;
        }
    }
}

// Translates the readable "du" forms into the recorder's own requests. False means that the word
// is unknown and nothing was sent, so CheckLine passes the line on unchanged.
bool Terminal::dump(const QString &line)
{
    const QString w1 = Get2Element(line, 1);
    const QString w2 = Get2Element(line, 2);
    // Read as hexadecimal; a missing or unreadable address becomes 0. For 1f0, "card" sends
    // "u100001f020" and "mem" sends "u000001f010". The card form has six address digits, so its
    // addresses should stay within ffffff.
    const uint32_t address = w2.isEmpty() ? 0 : w2.toUInt(nullptr, 16);
    char request[32];
    if (w1.startsWith(QLatin1String("card")))
        std::snprintf(request, sizeof request, "u10%06x20\r", address);
    else if (w1.startsWith(QLatin1String("cinf")))
        std::snprintf(request, sizeof request, "u1100000008\r");
    else if (w1.startsWith(QLatin1String("hdcap")))
        std::snprintf(request, sizeof request, "u1200000010\r");
    else if (w1.startsWith(QLatin1String("cstat")))
        std::snprintf(request, sizeof request, "u1900000001\r");
    else if (w1.startsWith(QLatin1String("lcd")))
        std::snprintf(request, sizeof request, "u1500000002\r");
    else if (w1.startsWith(QLatin1String("rtc")))
        std::snprintf(request, sizeof request, "u1700000004\r");
    else if (w1.startsWith(QLatin1String("eep")))
        std::snprintf(request, sizeof request, "u1800000004\r");
    else if (w1.startsWith(QLatin1String("mem")))
        std::snprintf(request, sizeof request, "u%08x10\r", address);
    else
        return false;
    send(QByteArray(request));
    return true;
}

// Gets the text after "ud". Only x, p and f are handled here, because they take a file or run
// several steps; the rest goes to the programmer unchanged.
void Terminal::dfu(const QString &rest)
{
    // An empty rest gives a null character that matches none of the letters, so a bare "ud"
    // reaches the programmer as an empty command.
    const QChar first = rest.isEmpty() ? QChar() : rest[0];
    // Skips the command letter, so "x my.hex" and "xmy.hex" name the same file. Blanks inside the
    // name are kept.
    auto fileAfter = [&rest] {
        const QString name = leftTrimmed(rest.mid(1)).trimmed();
        return name.isEmpty() ? QStringLiteral("firmware.hex") : name;
    };
    if (first == QLatin1Char('x') || first == QLatin1Char('p')) {
        const QString file = fileAfter();
        if (first == QLatin1Char('x')) {
            send(QByteArray("Oboot\r"));
            PutStr(QStringLiteral("resetting device!\n"));
            // Brings the message onto the screen before the five-second wait that gives the device
            // time to restart.
            view_.redraw();
            clock_.sleepMs(5000);
        }
        // The order matters: the chip is erased before the file is written, and the program is
        // started last. "udx" joins here after its restart, so it and "udp" share these steps.
        dfuprogrammer(QStringLiteral("e"));
        dfuprogrammer(QStringLiteral("f ") + file);
        dfuprogrammer(QStringLiteral("s"));
    } else if (first == QLatin1Char('f')) {
        dfuprogrammer(QStringLiteral("f ") + fileAfter());
    } else {
        dfuprogrammer(rest);
    }
}

} // namespace rtools
