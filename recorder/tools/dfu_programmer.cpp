// The DFU programmer: the terminal request's argument list, the parser over the target and command
// tables, the commands and the HEX reader of the memory image.
#include "recorder/tools/dfu_programmer.h"

#include "recorder/tools/dfu_device.h"
#include "recorder/tools/terminal.h"

#include "recorder/hex_digit.h"
#include "engine/script_file.h"
#include "engine/whole_file.h"

#include <QRegularExpression>
#include <QFile>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rtools {

// Verbosity shared by the parser and dfu_debug. It lives outside programmer_arguments, so clearing
// that structure at the start of a parse leaves the level alone; parse_arguments writes it when a
// valid --debug option is met.
int debug = 0;

namespace {

// Counted in UTF-8 bytes after a one-letter request has been expanded. The f form adds 32 bytes
// around the file name, which leaves 95 bytes for the name itself.
constexpr int REQUEST_MAX = 127;
// Includes the program name and the target that dfu_arguments puts in front, so six words remain
// for the command, its options and its parameters. Empty words from doubled blanks count too.
constexpr int ARGUMENTS_MAX = 8;
const char *const PROGRAM_NAME = "avr32 dfu";

// One supported chip. Memory and bootloader are sizes in bytes, from which parse_arguments derives
// the inclusive address ranges; high tells whether the bootloader sits at the end of memory or at
// address 0. The abort and honor flags are handed on to dfu_device_init.
struct TargetRow {
    const char *name;
    int cls; // 0 8051, 1 AVR, 2 AVR32
    uint16_t chip;
    uint16_t vendor;
    uint32_t memory;
    uint32_t bootloader;
    bool high;
    uint32_t page;
    bool abort;
    bool honor;
    uint32_t eepromPage;
    uint32_t eeprom;
};

// The rows besides the two AVR32 targets of the terminal carry plausible values; the terminal never
// selects them.
const TargetRow target_map[] = {
    {"at89c51snd1c", 0, 0x2FFF, 0x03EB, 0x10000, 0x1000, true, 128, false, true, 0, 0},
    {"at89c51snd2c", 0, 0x2FFF, 0x03EB, 0x10000, 0x1000, true, 128, false, true, 0, 0},
    {"at89c5130", 0, 0x2FFD, 0x03EB, 0x4000, 0x0C00, true, 128, false, true, 128, 0x400},
    {"at89c5131", 0, 0x2FFD, 0x03EB, 0x8000, 0x0C00, true, 128, false, true, 128, 0x400},
    {"at89c5132", 0, 0x2FFF, 0x03EB, 0x10000, 0x0C00, true, 128, false, true, 0, 0},
    {"at90usb1287", 1, 0x2FFB, 0x03EB, 0x20000, 0x2000, true, 128, true, false, 128, 0x1000},
    {"at90usb1286", 1, 0x2FFB, 0x03EB, 0x20000, 0x2000, true, 128, true, false, 128, 0x1000},
    {"at90usb1287-4k", 1, 0x2FFB, 0x03EB, 0x20000, 0x1000, true, 128, true, false, 128, 0x1000},
    {"at90usb1286-4k", 1, 0x2FFB, 0x03EB, 0x20000, 0x1000, true, 128, true, false, 128, 0x1000},
    {"at90usb647", 1, 0x2FF9, 0x03EB, 0x10000, 0x2000, true, 128, true, false, 128, 0x800},
    {"at90usb646", 1, 0x2FF9, 0x03EB, 0x10000, 0x2000, true, 128, true, false, 128, 0x800},
    {"at90usb162", 1, 0x2FFA, 0x03EB, 0x4000, 0x1000, true, 128, true, false, 128, 0x200},
    {"at90usb82", 1, 0x2FF7, 0x03EB, 0x2000, 0x1000, true, 128, true, false, 128, 0x200},
    {"atmega32u6", 1, 0x2FF2, 0x03EB, 0x8000, 0x1000, true, 128, true, false, 128, 0x400},
    {"atmega32u4", 1, 0x2FF4, 0x03EB, 0x8000, 0x1000, true, 128, true, false, 128, 0x400},
    {"atmega32u2", 1, 0x2FF0, 0x03EB, 0x8000, 0x1000, true, 128, true, false, 128, 0x400},
    {"atmega16u4", 1, 0x2FF3, 0x03EB, 0x4000, 0x1000, true, 128, true, false, 128, 0x200},
    {"atmega8u2", 1, 0x2FEE, 0x03EB, 0x2000, 0x1000, true, 128, true, false, 128, 0x200},
#define AVR32(n, chip, mem) {n, 2, chip, 0x03EB, mem, 0x2000, false, 512, false, true, 0, 0}
    AVR32("at32uc3a0128", 0x2FF8, 0x20000), AVR32("at32uc3a1128", 0x2FF8, 0x20000),
    AVR32("at32uc3a0256", 0x2FF8, 0x40000), AVR32("at32uc3a1256", 0x2FF8, 0x40000),
    AVR32("at32uc3a0512", 0x2FF8, 0x80000), AVR32("at32uc3a1512", 0x2FF8, 0x80000),
    AVR32("at32uc3a0512es", 0x2FF8, 0x80000), AVR32("at32uc3a1512es", 0x2FF8, 0x80000),
    AVR32("at32uc3a364", 0x2FF1, 0x10000), AVR32("at32uc3a364s", 0x2FF1, 0x10000),
    AVR32("at32uc3a3128", 0x2FF1, 0x20000), AVR32("at32uc3a3128s", 0x2FF1, 0x20000),
    AVR32("at32uc3a3256", 0x2FF1, 0x40000), AVR32("at32uc3a3256s", 0x2FF1, 0x40000),
    AVR32("at32uc3b064", 0x2FF6, 0x10000), AVR32("at32uc3b164", 0x2FF6, 0x10000),
    AVR32("at32uc3b0128", 0x2FF6, 0x20000), AVR32("at32uc3b1128", 0x2FF6, 0x20000),
    AVR32("at32uc3b0256", 0x2FF6, 0x40000), AVR32("at32uc3b1256", 0x2FF6, 0x40000),
    AVR32("at32uc3b0256es", 0x2FF6, 0x40000), AVR32("at32uc3b1256es", 0x2FF6, 0x40000),
    AVR32("at32uc3b0512", 0x2FF6, 0x80000), AVR32("at32uc3b1512", 0x2FF6, 0x80000),
    AVR32("at32uc3c064", 0x2FEB, 0x10000), AVR32("at32uc3c0128", 0x2FEB, 0x20000),
    AVR32("at32uc3c0256", 0x2FEB, 0x40000), AVR32("at32uc3c0512", 0x2FEB, 0x80000),
    AVR32("at32uc3c164", 0x2FEB, 0x10000), AVR32("at32uc3c1128", 0x2FEB, 0x20000),
    AVR32("at32uc3c1256", 0x2FEB, 0x40000), AVR32("at32uc3c1512", 0x2FEB, 0x80000),
    AVR32("at32uc3c264", 0x2FEB, 0x10000), AVR32("at32uc3c2128", 0x2FEB, 0x20000),
    AVR32("at32uc3c2256", 0x2FEB, 0x40000), AVR32("at32uc3c2512", 0x2FEB, 0x80000),
#undef AVR32
};
// Taken from the array itself, so the search loop follows the table. The assertion below stops the
// build when a row is added or lost without the number being changed as well.
constexpr int TARGETS = int(sizeof target_map / sizeof target_map[0]);
static_assert(TARGETS == 54);

// An entry of the keyword tables, read in both directions: lookup turns a typed word into its
// value and word_of turns a value back into its word.
struct Word {
    const char *word;
    int value;
};
// The values end up in programmer_arguments::command and are compared with the CMD_ constants, so
// the two must agree. The order of the rows doesn't matter, as the search goes by word or by
// value.
const Word command_map[] = {{"configure", 5}, {"dump", 8},  {"dump-eeprom", 9}, {"dump-user", 10}, {"erase", 1},
                            {"flash", 2},     {"flash-user", 3}, {"flash-eeprom", 4}, {"get", 6}, {"getfuse", 7},
                            {"setfuse", 11},  {"reset", 14}, {"start", 12},      {"version", 13}};
const Word configure_map[] = {{"BSB", 0}, {"SBV", 1}, {"SSB", 2}, {"EB", 3}, {"HSB", 4}};
// The values are the case numbers in the CMD_GET branch of execute_command. Values 3 to 6 and 11
// have no case of their own there and share the default branch, which is for 8051 parts.
const Word get_map[] = {{"bootloader-version", 0}, {"ID1", 1}, {"ID2", 2},          {"BSB", 3},
                        {"SBV", 4},                {"SSB", 5}, {"EB", 6},           {"manufacturer", 7},
                        {"family", 8},             {"product-name", 9}, {"product-revision", 10}, {"HSB", 11}};
// The values index the labels and values arrays in the CMD_GETFUSE branch of execute_command, so a
// change of numbering here has to be made in both arrays too.
const Word fuse_map[] = {{"LOCK", 0},     {"EPFL", 1},       {"BOOTPROT", 2},       {"BODLEVEL", 3}, {"BODHYST", 4},
                         {"BODEN", 5},    {"ISP_BOD_EN", 6}, {"ISP_IO_COND_EN", 7}, {"ISP_FORCE", 8}};

// Compares whole words without regard to case, so "id1" finds ID1 but an abbreviation finds
// nothing. The tables hold no negative values, which leaves -1 free to mean an unknown word.
template <size_t N>
int lookup(const Word (&table)[N], const QString &word)
{
    for (const Word &w : table)
        if (word.compare(QLatin1String(w.word), Qt::CaseInsensitive) == 0)
            return w.value;
    return -1;
}

// Reverse of lookup, used for the debug listing. It returns a printable text even for a value
// outside the table, so the result can go straight to a %s.
template <size_t N>
const char *word_of(const Word (&table)[N], int value)
{
    for (const Word &w : table)
        if (w.value == value)
            return w.word;
    return "(unknown)";
}

// printf into the terminal, whatever the stream.
void xfprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void xfprintf(const char *format, ...)
{
    // Bounds one call to 511 characters plus the terminator; vsnprintf cuts off longer text
    // instead of overrunning the buffer. Long output has to be split over several calls, as usage
    // does.
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    myprintf(text);
}

void dfu_debug(int line, int level, const char *format, ...) __attribute__((format(printf, 3, 4)));
void dfu_debug(int line, int level, const char *format, ...)
{
    // A message appears when its level is below the debug setting: level 0 needs --debug 1 or
    // higher, and with debug at 0 even level 0 stays silent.
    if (level >= debug)
        return;
    std::fprintf(stderr, "%s:%d: ", "dfu_programmer.cpp", line);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
}

// Called by parse_arguments for any nonzero status, after a more specific message if there was
// one. The text goes out in pieces, each of which has to fit the buffer of xfprintf.
void usage()
{
    xfprintf("v 0.4");
    xfprintf("\n");
    xfprintf("Usage: %s target command [command-options]\n[global-options] [file|data]\n", PROGRAM_NAME);
    xfprintf("targets:\n");
    for (const TargetRow &t : target_map)
        xfprintf("        %s\n", t.name);
    xfprintf("global-options: --quiet, --debug level\n");
    xfprintf("commands:\n");
    static const char *const lines[] = {
        "        configure {BSB|SBV|SSB|EB|HSB} [--suppress-validation] [global-options] data\n",
        "        dump [global-options]\n",
        "        dump-eeprom [global-options]\n",
        "        dump-user [global-options]\n",
        "        erase [--suppress-validation] [global-options]\n",
        "        flash [--suppress-validation] [--suppress-bootloader-mem] [global-options] {file|STDIN}\n",
        "        flash-eeprom [--suppress-validation] [global-options] {file|STDIN}\n",
        "        flash-user [--suppress-validation] [global-options] {file|STDIN}\n",
        "        get {bootloader-version|ID1|ID2|BSB|SBV|SSB|EB|\n            manufacturer|family|product-name|\n            product-revision|HSB} [global-options]\n",
        "        getfuse {LOCK|EPFL|BOOTPROT|BODLEVEL|BODHYST|\n                BODEN|ISP_BOD_EN|ISP_IO_COND_EN|\n                ISP_FORCE} [global-options]\n",
        "        setfuse {LOCK|EPFL|BOOTPROT|BODLEVEL|BODHYST|\n                BODEN|ISP_BOD_EN|ISP_IO_COND_EN|\n                ISP_FORCE} [global-options] data\n",
        "        reset [global-options]\n",
        "        start [global-options]\n",
        "        version [global-options]\n",
    };
    for (const char *l : lines)
        xfprintf("%s", l);
}

// A C integer (decimal, 0x hexadecimal, 0 octal); false when the text is not one.
bool c_integer(const QString &text, long &value)
{
    const QByteArray t = text.toLatin1();
    // An empty text needs its own test: strtol would convert nothing and leave end on the
    // terminator, which the check at the bottom would take for a valid 0.
    if (t.isEmpty())
        return false;
    char *end = nullptr;
    value = std::strtol(t.constData(), &end, 0);
    // The number must reach to the end of the text. "12x" stops at the x and is refused, while
    // "0x1F" gives 31 and "010" gives 8.
    return end && *end == '\0';
}

// Maps a file name through the terminal's path conversion when a terminal object exists; without
// one the name is used as given.
QString resolved(const QString &name)
{
    return twc ? twc->mcnvpath(name) : name;
}

} // namespace

// Builds the argument list for mainx from one terminal request. The first character alone picks a
// shorthand, in lower case: "fapp.hex" becomes "flash app.hex --suppress-bootloader-mem", and a
// bare "f" takes firmware.hex. A request starting with another character, such as "get ID1",
// passes unchanged. An empty list means that the text or the word count went over its limit; an
// empty request still yields a list, whose empty command word the parser then refuses.
QStringList dfu_arguments(const QString &request, int16_t flag)
{
    QString text;
    const QChar c = request.isEmpty() ? QChar() : request[0];
    if (c == QLatin1Char('d'))
        text = QStringLiteral("dump");
    else if (c == QLatin1Char('e'))
        text = QStringLiteral("erase");
    else if (c == QLatin1Char('f'))
        text = request.size() > 1 ? QStringLiteral("flash %1 --suppress-bootloader-mem").arg(request.mid(1))
                                  : QStringLiteral("flash firmware.hex --suppress-bootloader-mem");
    else if (c == QLatin1Char('m'))
        text = QStringLiteral("get manufacturer");
    else if (c == QLatin1Char('n'))
        text = QStringLiteral("get product-name");
    else if (c == QLatin1Char('r'))
        text = QStringLiteral("get product-revision");
    else if (c == QLatin1Char('s'))
        text = QStringLiteral("start");
    else
        text = request;
    if (text.toUtf8().size() > REQUEST_MAX)
        return {};
    // The program name contains a blank but is added as one element, so the target stays at index
    // 1 and the command at index 2, where parse_arguments expects them.
    QStringList args{QLatin1String(PROGRAM_NAME),
                     flag ? QStringLiteral("at32uc3b0256") : QStringLiteral("at32uc3b1128")};
    // Splits at every single blank or carriage return and keeps the empty pieces. A trailing
    // carriage return therefore adds an empty word, which the parser drops later but which counts
    // toward the limit here.
    args += text.split(QRegularExpression(QStringLiteral("[ \r]")));
    if (args.size() > ARGUMENTS_MAX)
        return {};
    return args;
}

// Fills the structure in three passes: target and command, then options, then parameters. It
// returns 0 or a negative status: -2 too few words, -3 unknown target, -4 unknown command, -5 bad
// option, -6 bad parameter, -7 a word too many, -8 no file name. A nonzero status prints the usage
// text, and the structure must not be executed then.
int parse_arguments(programmer_arguments &a, const QStringList &argv)
{
    a = programmer_arguments{};
    int status = 0;
    if (argv.size() < 3) {
        status = -2;
    } else {
        int row = -1;
        for (int i = 0; i < TARGETS; ++i)
            if (argv[1].compare(QLatin1String(target_map[i].name), Qt::CaseInsensitive) == 0)
                row = i;
        if (row < 0) {
            status = -3;
        } else {
            const TargetRow &t = target_map[row];
            a.target = row;
            a.vendor_id = t.vendor;
            a.chip_id = t.chip;
            a.device_type = t.cls;
            a.device_type_string = t.cls == 0 ? QStringLiteral("8051") : t.cls == 1 ? QStringLiteral("AVR") : QStringLiteral("AVR32");
            a.memory_address_bottom = 0;
            a.memory_address_top = t.memory - 1;
            // The ranges are inclusive and split the memory into bootloader and application. With
            // the bootloader high, at90usb1287 (0x20000 bytes, 0x2000 of them bootloader) gets
            // flash 0 to 0x1DFFF and bootloader 0x1E000 to 0x1FFFF. With it low, at32uc3b0256 gets
            // bootloader 0 to 0x1FFF and flash 0x2000 to 0x3FFFF.
            if (t.high) {
                a.bootloader_bottom = t.memory - t.bootloader;
                a.bootloader_top = t.memory - 1;
                a.flash_address_bottom = 0;
                a.flash_address_top = t.memory - t.bootloader - 1;
            } else {
                a.bootloader_bottom = 0;
                a.bootloader_top = t.bootloader - 1;
                a.flash_address_bottom = t.bootloader;
                a.flash_address_top = t.memory - 1;
            }
            a.bootloader_at_highmem = t.high;
            a.flash_page_size = t.page;
            a.initial_abort = t.abort;
            a.honor_interfaceclass = t.honor;
            a.eeprom_page_size = t.eepromPage;
            a.eeprom_memory_size = t.eeprom;
            // Looked up after the target fields are filled, so the debug listing can still show
            // the target when the command is unknown.
            const int cmd = lookup(command_map, argv[2]);
            if (cmd < 0)
                status = -4;
            else
                a.command = cmd;
        }
    }
    if (status == 0) {
        QStringList rest = argv.mid(3);
        // An option is recognized once. A repeat isn't consumed and stays behind as a parameter,
        // so "erase --quiet --quiet" ends with status -7.
        bool seenQuiet = false, seenSuppress = false, seenValidation = false, seenDebug = false;
        for (int i = 0; i < rest.size() && status == 0; ++i) {
            // A copy: an option is consumed by clearing its entry, and the word must outlive that.
            const QString w = rest[i];
            if (w == QLatin1String("--quiet") && !seenQuiet) {
                seenQuiet = true;
                a.quiet = true;
                rest[i].clear();
            } else if (w == QLatin1String("--suppress-bootloader-mem") && !seenSuppress) {
                seenSuppress = true;
                a.suppressbootloader = true;
                rest[i].clear();
            } else if (w == QLatin1String("--suppress-validation") && !seenValidation) {
                seenValidation = true;
                // Skipping validation is accepted for the commands that change the device's
                // contents; with another command, such as dump, the option is an error rather than
                // being ignored.
                if (a.command == CMD_ERASE || a.command == CMD_FLASH || a.command == CMD_FLASH_USER ||
                    a.command == CMD_FLASH_EEPROM || a.command == CMD_CONFIGURE) {
                    a.suppress_validation = true;
                    rest[i].clear();
                } else {
                    status = -5;
                }
            } else if ((w.startsWith(QLatin1String("--debug=")) || w == QLatin1String("--debug")) && !seenDebug) {
                seenDebug = true;
                long n = 0;
                // Position 8 is just past "--debug=", so "--debug=2" leaves "2". For a bare
                // "--debug" this is empty and is replaced below by the following word.
                QString number = w.mid(8);
                rest[i].clear();
                if (w == QLatin1String("--debug")) {
                    // The level is the next word; the empty words of doubled blanks count as none.
                    int j = i + 1;
                    while (j < rest.size() && rest[j].isEmpty())
                        ++j;
                    number = j < rest.size() ? rest[j] : QString();
                    if (j < rest.size())
                        rest[j].clear();
                    // Moves past the word taken as the level so that it isn't examined as an
                    // option. With no word left, j equals the size, which ends the loop, and the
                    // empty number gives status -5.
                    i = j;
                }
                if (!c_integer(number, n))
                    status = -5;
                else
                    debug = int(n);
            }
        }
        // What remains after the options were blanked out are the parameters. Dropping empty
        // entries removes both the consumed options and the gaps from doubled blanks, so options
        // may stand before, between or after the parameters.
        QStringList params;
        for (const QString &w : rest)
            if (!w.isEmpty())
                params << w;
        // Number of parameters the command takes; zero for those not listed, so that any leftover
        // word after "dump" or "start" is reported as unrecognized.
        int required = 0;
        switch (a.command) {
        case CMD_FLASH:
        case CMD_FLASH_USER:
        case CMD_FLASH_EEPROM:
        case CMD_GET:
        case CMD_GETFUSE:
            required = 1;
            break;
        case CMD_CONFIGURE:
        case CMD_SETFUSE:
            required = 2;
            break;
        default:
            break;
        }
        // Runs over the words actually present, so params is never read past its end, and stops at
        // the first one that is refused.
        for (int i = 0; i < required && i < params.size() && status == 0; ++i) {
            const QString &p = params[i];
            long v = 0;
            switch (a.command) {
            case CMD_FLASH:
            case CMD_FLASH_USER:
            case CMD_FLASH_EEPROM:
                a.file = p;
                break;
            case CMD_GET:
                a.name = lookup(get_map, p);
                status = a.name < 0 ? -6 : 0;
                break;
            case CMD_GETFUSE:
                a.name = lookup(fuse_map, p);
                status = a.name < 0 ? -6 : 0;
                break;
            case CMD_CONFIGURE:
            case CMD_SETFUSE:
                if (i == 0) {
                    a.name = a.command == CMD_CONFIGURE ? lookup(configure_map, p) : lookup(fuse_map, p);
                    status = a.name < 0 ? -6 : 0;
                } else {
                    // The range test comes after c_integer through the short circuit, so it looks
                    // at a converted number. Values from 0 to INT32_MAX pass, which makes the
                    // narrowing below lossless; a refused value sets -6 and the command isn't run.
                    status = (c_integer(p, v) && v >= 0 && v <= INT32_MAX) ? 0 : -6;
                    a.value = int32_t(v);
                }
                break;
            default:
                break;
            }
            // Undoes the -1 of a failed lookup. The failure is already kept in status, and name
            // stays a non-negative number for the listing below.
            if (a.name < 0)
                a.name = 0;
        }
        if (status == 0) {
            // Surplus words are tested before a missing file name: "flash a.hex b.hex" has two
            // parameters where one is allowed and gives -7, while a plain "flash" gives -8.
            if (params.size() > required) {
                xfprintf("unrecognized parameter\n");
                status = -7;
            } else if ((a.command == CMD_FLASH || a.command == CMD_FLASH_USER || a.command == CMD_FLASH_EEPROM) &&
                       a.file.isEmpty()) {
                xfprintf("flash filename is missing\n");
                status = -8;
            }
        }
    }
    // The listing is printed even when parsing failed, to show how far it got. The target index is
    // tested before it is used on the table.
    if (debug > 1) {
        xfprintf("     target: %s\n", a.target >= 0 ? target_map[a.target].name : "(unknown)");
        xfprintf("    chip_id: 0x%04x\n", a.chip_id);
        xfprintf("  vendor_id: 0x%04x\n", a.vendor_id);
        xfprintf("    command: %s\n", word_of(command_map, a.command));
        xfprintf("      quiet: %s\n", a.quiet ? "true" : "false");
        xfprintf("      debug: %d\n", debug);
        xfprintf("device_type: %s\n", a.device_type_string.toLatin1().constData());
        xfprintf("------ command specific below ------\n");
        const char *validate = a.suppress_validation ? "false" : "true";
        if (a.command == CMD_ERASE) {
            xfprintf("   validate: %s\n", validate);
        } else if (a.command == CMD_FLASH || a.command == CMD_FLASH_EEPROM) {
            xfprintf("   validate: %s\n", validate);
            xfprintf("   hex file: %s\n", a.file.toLocal8Bit().constData());
        } else if (a.command == CMD_CONFIGURE) {
            xfprintf("       name: %d\n", a.name);
            xfprintf("   validate: %s\n", validate);
            xfprintf("      value: %d\n", a.value);
        } else if (a.command == CMD_GET) {
            xfprintf("       name: %d\n", a.name);
        }
        xfprintf("\n");
    }
    if (status != 0)
        usage();
    return status;
}

// Reads Intel HEX text into an image indexed by address, from 0 to size - 1. An entry holds 0 to
// 0xFF where the file supplied a byte and 0xFFFF where it didn't, hence the 16-bit elements.
// Failure gives an empty vector, which can't be mistaken for success because size is at least 1.
// The usage count grows with each stored byte, so an address written twice counts twice.
std::vector<uint16_t> intel_hex_to_buffer(const QString &name, int size, int &usage)
{
    usage = 0;
    if (name.isEmpty() || size <= 0) {
        xfprintf("Invalid filename or max_size.\n");
        return {};
    }
    QFile f;
    bool opened;
    // The exact word STDIN, in capitals, reads standard input and bypasses the path conversion;
    // other names go through resolved and are opened with a size limit.
    if (name == QLatin1String("STDIN"))
        opened = f.open(stdin, QIODevice::ReadOnly);
    else {
        opened = open_script_file(f, resolved(name), MAX_TEXT_FILE_BYTES);
    }
    if (!opened) {
        xfprintf("Error opening the file.\n");
        return {};
    }
    // 0xFFFF lies outside the range of a byte, which keeps a gap in the file distinct from a real
    // 0xFF data byte.
    std::vector<uint16_t> image(size_t(size), 0xFFFF);
    uint32_t base = 0;
    auto parseError = [&]() {
        xfprintf("Error parsing the line.\n");
        return std::vector<uint16_t>{};
    };
    // Reads two characters as one byte, high digit first: "3A" gives 3 * 16 + 10 = 58. End of file
    // and a character that is no hexadecimal digit both return false, so a truncated record ends
    // as a parse error.
    auto hex = [&f](int &value) {
        char c[2];
        if (!f.getChar(&c[0]) || !f.getChar(&c[1]))
            return false;
        const int hi = hex_digit(c[0]), lo = hex_digit(c[1]);
        if (hi < 0 || lo < 0)
            return false;
        value = hi * 16 + lo;
        return true;
    };
    // One turn reads one record. The way out with an image is the end record; a file that stops
    // before it fails at the next getChar, so a cut-off file is never accepted as complete.
    for (;;) {
        char c;
        if (!f.getChar(&c) || c != ':')
            return parseError();
        int count, ah, al, type;
        if (!hex(count) || !hex(ah) || !hex(al) || !hex(type))
            return parseError();
        // Large enough for any record, since the count comes from two hexadecimal digits and can't
        // exceed 255.
        uint8_t data[256];
        // The sum over all bytes of a record including its check byte must end in 00. For
        // ":00000001FF" it is 0 + 0 + 0 + 1 + 0xFF = 0x100, whose low byte is zero.
        unsigned sum = unsigned(count + ah + al + type);
        for (int i = 0; i < count; ++i) {
            int b;
            if (!hex(b))
                return parseError();
            data[i] = uint8_t(b);
            sum += unsigned(b);
        }
        int check;
        if (!hex(check))
            return parseError();
        sum += unsigned(check);
        if (!f.getChar(&c))
            return parseError();
        // Accepts both LF and CR LF line ends. The line end is required before the record is acted
        // on, so the end record needs one as well.
        if (c == '\r' && !f.getChar(&c))
            return parseError();
        if (c != '\n' || (sum & 0xFF) != 0)
            return parseError();
        const uint32_t address = uint32_t(ah << 8 | al);
        switch (type) {
        case 0:
            for (int i = 0; i < count; ++i) {
                // Added in 64 bits so that the sum can't wrap around and slip below size. An
                // address outside the image fails the whole read instead of being dropped.
                const uint64_t at = uint64_t(base) + address + uint64_t(i);
                if (at >= uint64_t(size)) {
                    xfprintf("Address error.\n");
                    return {};
                }
                image[size_t(at)] = data[i];
                ++usage;
            }
            break;
        case 1:
            if (count != 0)
                return parseError();
            return image;
        case 2:
            if (address != 0 || count != 2 || data[1] >= 0x80 || (data[1] & 7) != 0)
                return parseError();
            // The two bytes are a segment, counted in units of 16: 10 00 gives 0x1000 * 16 =
            // 0x10000 as the base for the data records that follow.
            base = uint32_t(data[0] << 8 | data[1]) * 16;
            break;
        // A start segment address carries no memory contents, so once its checksum has passed the
        // record is ignored.
        case 3:
            break;
        case 4:
            if (address != 0 || count != 2)
                return parseError();
            // The two bytes are the upper half of the address. Clearing the top bit turns
            // addresses from 0x80000000 up into offsets from 0: 80 00 gives base 0 and 80 01 gives
            // 0x10000, which then fit the range check against size.
            base = (uint32_t(data[0] << 8 | data[1]) << 16) & 0x7FFFFFFF;
            break;
        case 5:
            if (address != 0 || count != 4)
                return parseError();
            base = (uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]) & 0x7FFFFFFF;
            break;
        default:
            xfprintf("Unsupported type. %d\n", type);
            return parseError();
        }
    }
}

namespace {

// Runs one parsed command on an opened device, returning 0 on success and a nonzero value
// otherwise. It neither opens nor closes the device, so the branches can return early and leave
// the closing to mainx.
int execute_command(dfu_device_t &d, programmer_arguments &a)
{
    d.type = a.device_type;
    const uint32_t appBottom = a.flash_address_bottom;
    const uint32_t appTop = a.flash_address_top;
    // appTop is the last valid address, hence the + 1. For at32uc3b0256 this is 0x3FFFF - 0x2000 +
    // 1 = 0x3E000 bytes. The flash and read calls below take appTop + 1 as their end.
    const uint32_t appSize = appTop - appBottom + 1;
    switch (a.command) {
    case CMD_ERASE: {
        int r = atmel_erase_flash(d, 4);
        if (r != 0)
            return r;
        xfprintf("Erasing flash succeeded.\n");
        // The success message concerns the erase command itself; the result of the branch is that
        // of the blank check over the application area.
        return atmel_blank_check(d, appBottom, appTop);
    }
    case CMD_FLASH: {
        std::vector<uint8_t> readback;
        try {
            // Reserved before anything is written, so running out of memory is found while the
            // flash is still untouched.
            readback.resize(appSize);
        } catch (const std::bad_alloc &) {
            xfprintf("Request for %d bytes of memory failed.\n", int(appSize));
            return -1;
        }
        int used = 0;
        // The image spans the whole memory from address 0, bootloader included, so its indices are
        // device addresses and code placed in the bootloader area can be detected.
        std::vector<uint16_t> image = intel_hex_to_buffer(a.file, int(a.memory_address_top + 1), used);
        if (image.empty()) {
            xfprintf("Something went wrong with creating the memory image.\n");
            return -1;
        }
        // Looks for file bytes inside the bootloader range. Without the suppress option the first
        // one stops the command before any write; with it the entry is turned back into a gap. On
        // at32uc3b0256 a byte at 0x100 falls in this range, one at 0x2000 doesn't.
        for (uint32_t i = a.bootloader_bottom; i <= a.bootloader_top && i < image.size(); ++i) {
            if (image[i] <= 0xFF) {
                if (!a.suppressbootloader) {
                    xfprintf("Bootloader and code overlap.\n");
                    xfprintf("Use --suppress-bootloader-mem to ignore\n");
                    return -1;
                }
                image[i] = 0xFFFF;
            }
        }
        if (atmel_flash(d, image.data(), appBottom, appTop + 1, a.flash_page_size, false) < 0) {
            xfprintf("Error while flashing.\n");
            return -1;
        }
        if (!a.suppress_validation) {
            xfprintf("Validating...\n");
            if (atmel_read_flash(d, appBottom, appTop + 1, readback.data(), readback.size(), false, false) !=
                int(appSize)) {
                xfprintf("Error while validating.\n");
                return -1;
            }
            for (uint32_t i = 0; i < appSize; ++i) {
                // The two buffers start at different addresses: readback[0] belongs to appBottom,
                // while image starts at 0. For at32uc3b0256, readback[0] is compared with
                // image[0x2000].
                const uint16_t v = image[appBottom + i];
                if (v < 0xFF && readback[i] != v) {
                    xfprintf("Image did not validate.\n");
                    return -1;
                }
            }
        }
        if (!a.quiet)
            xfprintf("%d bytes used (%.02f%%)\n", used, double(used) * 100.0 / double(appSize));
        // Reached with validation passed or suppressed; the percentage above relates to the
        // application area, not the whole memory. 4096 bytes of 0x3E000 print as 1.61%.
        return 0;
    }
    case CMD_GET: {
        atmel_device_info_t info;
        const int r = atmel_read_config(d, info);
        if (r != 0) {
            xfprintf("Error reading %s config information.\n", a.device_type_string.toLatin1().constData());
            return r;
        }
        const char *label = nullptr;
        int value = 0;
        switch (a.name) {
        case 0: label = "Bootloader Version"; value = info.bootloaderVersion; break;
        case 1: label = "Device boot ID 1"; value = info.bootID1; break;
        case 2: label = "Device boot ID 2"; value = info.bootID2; break;
        case 7: label = "Manufacturer Code"; value = info.manufacturerCode; break;
        case 8: label = "Family Code"; value = info.familyCode; break;
        case 9: label = "Product Name"; value = info.productName; break;
        case 10: label = "Product Revision"; value = info.productRevision; break;
        default: {
            const char *l8051 = a.name == 3 ? "Boot Status Byte" : a.name == 4 ? "Software Boot Vector"
                              : a.name == 5 ? "Software Security Byte" : a.name == 6 ? "Extra Byte"
                                                                                     : "Hardware Security Byte";
            // Names 3 to 6 and 11 end up here. On AVR and AVR32 targets they are refused with the
            // name of the item, so the user sees which request didn't suit the chip.
            if (a.device_type != 0) {
                xfprintf("%s requires 8051 based controller\n", l8051);
                return -1;
            }
            label = l8051;
            value = -1;
        }
        }
        if (value < 0) {
            xfprintf("The requested device info is unavailable.\n");
            return -2;
        }
        // Quiet mode drops the label and the colon and leaves the bare number, so a value of 88
        // prints as "0x58 (88)" instead of "Product Name: 0x58 (88)".
        xfprintf("%s%s0x%02x (%d)\n", a.quiet ? "" : label, a.quiet ? "" : ": ", value, value);
        return 0;
    }
    case CMD_GETFUSE: {
        atmel_avr32_fuses_t f;
        const int r = atmel_read_fuses(d, f);
        if (r != 0) {
            xfprintf("Error reading %s config information.\n", a.device_type_string.toLatin1().constData());
            return r;
        }
        static const char *const labels[] = {"Locked regions", "External Privileged Fetch Lock",
                                             "Bootloader protected area", "Brown-out detector trigger level",
                                             "BOD Hysteresis enable", "BOD Enable", "ISP BOD enable",
                                             "ISP IO condition enable", "ISP Force"};
        // Listed in the same order as labels and as the numbers in fuse_map; one index serves all
        // three.
        const int32_t values[] = {f.lock, f.epfl, f.bootprot, f.bodlevel, f.bodhyst, f.boden, f.isp_bod_en,
                                  f.isp_io_cond_en, f.isp_force};
        // Keeps the index inside both nine-element arrays whatever the structure holds.
        const int n = std::clamp(a.name, 0, 8);
        if (values[n] < 0) {
            xfprintf("The requested device info is unavailable.\n");
            return -2;
        }
        xfprintf("%s%s0x%02x (%d)\n", a.quiet ? "" : labels[n], a.quiet ? "" : ": ", values[n], values[n]);
        return 0;
    }
    case CMD_DUMP: {
        std::vector<uint8_t> buffer;
        try {
            buffer.resize(appSize);
        } catch (const std::bad_alloc &) {
            xfprintf("Request for %lu bytes of memory failed.\n", static_cast<unsigned long>(appSize));
            return 0;
        }
        // A short read counts as failure, so dump.bin isn't opened unless the complete application
        // area has arrived.
        if (atmel_read_flash(d, appBottom, appTop + 1, buffer.data(), buffer.size(), false, false) != int(appSize)) {
            xfprintf("Request for %lu bytes of memory failed.\n", static_cast<unsigned long>(appSize));
            return -1;
        }
        WholeFile out(resolved(QStringLiteral("dump.bin")));
        if (!out.open(QIODevice::WriteOnly)) {
            xfprintf("Could not create dump.bin\n");
            return -1;
        }
        // With the bootloader at the bottom, the file is padded with 0xFF for its length, 0x2000
        // bytes on at32uc3b0256, so that an offset in dump.bin equals the device address. With a
        // high bootloader the application starts at 0 and needs no padding.
        if (!a.bootloader_at_highmem)
            out.write(QByteArray(qsizetype(a.bootloader_top) + 1, char(0xFF)));
        out.write(reinterpret_cast<const char *>(buffer.data()), qsizetype(buffer.size()));
        if (!out.commit()) {
            xfprintf("Could not write dump.bin\n");
            return -1;
        }
        xfprintf("Request dumped to dump.bin!\n");
        return 0;
    }
    case CMD_CONFIGURE:
        if (a.device_type != 0) {
            xfprintf("target doesn't support configure operation.\n");
            return -1;
        }
        xfprintf("Not supported at this time.\n");
        return -1;
    case CMD_START:
        return atmel_start_app(d);
    // Commands the parser knows but that have no branch above, such as setfuse, reset and
    // dump-user, end here with an error. The version command doesn't get this far, as mainx
    // answers it first.
    default:
        xfprintf("Not supported at this time.\n");
        return -1;
    }
}

} // namespace

// Parses, opens the device, runs the command and closes again, returning 0 on success and 1 for
// any failure. argv must start with the program name and the target, as dfu_arguments builds it.
int mainx(const QStringList &argv)
{
    programmer_arguments a;
    if (parse_arguments(a, argv) != 0)
        return 1;
    // Answered before the device search, so it works with nothing attached, though the arguments
    // still have to name a valid target.
    if (a.command == CMD_VERSION) {
        // Not part of the terminal: the process's diagnostic stream (termrun's standard output is the screen).
        std::fputs("v 0.5\n", stderr);
        return 0;
    }
    dfu_debug(__LINE__, 0, "looking for %04x:%04x\n", a.vendor_id, a.chip_id);
    dfu_device_t d;
    d.type = a.device_type;
    if (!dfu_device_init(a.vendor_id, a.chip_id, d, a.initial_abort, a.honor_interfaceclass)) {
        xfprintf("%s: no device present.\n", "DFU Programmer");
        return 1;
    }
    // The result is kept rather than returned at once, because the device has to be closed after a
    // failed command too.
    int result = execute_command(d, a) == 0 ? 0 : 1;
    // Copied before the close so that the message below names the interface that was in use,
    // whatever the close does to d.
    const int iface = d.interface;
    const int closed = dfu_device_close(d);
    // A failed close turns even a successful command into result 1, with a separate message for
    // each of the two codes.
    if (closed == -1) {
        xfprintf("%s: failed to release interface %d.\n", "DFU Programmer", iface);
        result = 1;
    } else if (closed == -2) {
        xfprintf("%s: failed to close the handle.\n", "DFU Programmer");
        result = 1;
    }
    return result;
}

// Entry point for a terminal request: typflg selects between the two AVR32 targets, dfu_arguments
// builds the list and mainx does the work. Returns 0 on success and 1 on failure, with messages
// written to the terminal.
int dfuprogrammer(const QString &request)
{
    const QStringList args = dfu_arguments(request, typflg);
    // An empty list stands for either limit, the byte length or the number of words; both give the
    // same message.
    if (args.isEmpty()) {
        xfprintf("%s: request too long.\n", "DFU Programmer");
        return 1;
    }
    return mainx(args);
}

} // namespace rtools
