// spilc: the SPIL compiler, the program container and the SPIL machine without the workbench.
//   spilc FILE.spl                           compiles the file as the editor's Compile does: the print
//                                            window's text on stdout, alerts on stderr. Exit 0; 1 when the
//                                            compiler printed an error message (a binary output or listing
//                                            not written among them); 2 when FILE cannot be read.
//   spilc --load PROGRAM SLOT CONTAINER      puts a compiled program into a container slot. Exit 0, or 1
//                                            with the reason on stderr (the container then as it was).
//   spilc --run CONTAINER SLOT DEF CHANNEL   starts the slot's program for definition channel CHANNEL
//                                            (from 1) as an online reset does, then runs its handler for
//                                            every input word on stdin (one decimal number a line) and
//                                            prints every stored result as a signed number a line. Exit 0;
//                                            1 when the container or the definition cannot be loaded, or
//                                            at a line that is not a whole number from -32768 to 32767.
// File panels are cancelled; names in a source resolve against the source's folder.
#include "engine/script_file.h"
#include "engine/textcodec.h"
#include "platform/HeadlessPlatform.h"
#include "platform/command_line.h"
#include "platform/program_start.h"
#include "recorder/files/def_file.h"
#include "recorder/spil/spil_compiler.h"
#include "recorder/spil/spil_container.h"
#include "recorder/spil/spil_machine.h"
#include "recorder/topt_zd.h"
#include "tools/console_output.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <clocale>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include <stdio.h>

namespace {

const char USAGE[] = "usage: spilc FILE.spl | spilc --load PROGRAM SLOT CONTAINER | spilc --run CONTAINER SLOT DEF CHANNEL\n";

const char HELP[] = "  spilc FILE.spl         compiles the SPIL program as the editor's Compile does (the listing on\n"
                    "                         standard output); exit 0, 1 after an error, 2 when FILE cannot be read\n"
                    "  spilc --load PROGRAM SLOT CONTAINER\n"
                    "                         puts the compiled PROGRAM into slot SLOT (0-3) of CONTAINER; exit 0 or 1\n"
                    "  spilc --run CONTAINER SLOT DEF CHANNEL\n"
                    "                         runs the slot's program for channel CHANNEL (from 1) of the definition\n"
                    "                         file DEF on the input words of standard input (one whole number from\n"
                    "                         -32768 to 32767 a line) and prints each stored result; exit 0, or 1 at\n"
                    "                         a line that is not such a number\n"
                    "Exit status: 0 done, 1 a compile error or a file that cannot be used or written whole, 2 FILE.spl\n"
                    "cannot be read, 64 bad arguments.\n";

const command_line::Program PROGRAM{"spilc", USAGE, HELP};
const command_line::Option OPTIONS[] = {{"--load", false}, {"--run", false}};

bool slot_number(const QString &text, int &slot)
{
    bool ok = false;
    slot = text.toInt(&ok);
    return ok && slot >= 0 && slot <= 3;
}

int compile(const command_line::Path &file)
{
    // A source is read by the rule of every file a script names: no device, no pipe, bounded.
    const std::optional<QByteArray> source = read_script_file(file.path, MAX_SCRIPT_FILE_BYTES);
    if (!source) {
        console_output::write(stderr, QStringLiteral("spilc: cannot read %1\n").arg(file.shown));
        return 2;
    }
    const QString text = textcodec::decodeDocumentText(*source);
    spil::SPL_COMPILER compiler;
    // The compiler resolves the names of the source against its folder and shows its name.
    compiler.fileurl = file.folder + u'/' + file.name;
    compiler.compile(text);
    return compiler.errorCount() > 0 ? 1 : 0;
}

// A refused input line as its message quotes it: cut to a readable length (a line of a megabyte is not
// echoed whole), a NUL byte shown as <NUL>.
QString quoted_line(const QByteArray &text)
{
    constexpr qsizetype SHOWN = 40;
    const QString line = QString::fromLocal8Bit(text);
    QString shown = line.left(SHOWN);
    shown.replace(QChar(u'\0'), QStringLiteral("<NUL>"));
    return line.size() > SHOWN ? shown + QStringLiteral("...") : shown;
}

void print_result(CHANPAR &cp)
{
    std::printf("%d\n", int(int16_t(cp.CHN_RESULT)));
}

int run(const QString &container, int slot, const QString &def, int channel)
{
    if (!spil::load_container(container)) {
        console_output::write(stderr, QStringLiteral("spilc: cannot load the container %1\n").arg(container));
        return 1;
    }
    if (ZDUtils::LoadDef(def, 0) != 0 || channel < 1 || channel > NUM_CHANNELS) {
        console_output::write(stderr, QStringLiteral("spilc: cannot load channel %1 of %2\n").arg(channel).arg(def));
        return 1;
    }
    // The channel as the online reset leaves it, with the pool's first block as its memory.
    static int16_t pool[8192 / 2];
    CHANPAR &cp = olpars[channel - 1];
    cp.CURR_NUM = 0;
    cp.CHN_BUFF = pool;
    cp.CHN_LACCU1 = 0;
    cp.CHN_LACCU2 = 0;
    spil::reset_machine();
    spil::ini_urts_glob();
    spil::ini_urts(int(sizeof pool), cp, 0, slot);
    cp.CHN_STOCNT = 1;
    cp.CHN_SCNCNT = 1;
    cp.CHN_SMPCNT = 0;
    cp.CHN_RESULT = 0;
    spil::set_sample_store(print_result);
    void (*handler)(uint16_t, CHANPAR &) = slot == 0   ? spil::smp_uspil1
                                           : slot == 1 ? spil::smp_uspil2
                                           : slot == 2 ? spil::smp_uspil3
                                                       : spil::smp_uspil4;
    // Each line is one sample: a whole decimal number that fits the recorder's signed 16-bit word, spaces
    // around it allowed and an empty line passed over. Anything else ends the run with the line's number
    // rather than feeding the program a value the line does not say.
    char *line = nullptr;
    size_t capacity = 0;
    long number = 0;
    int status = 0;
    for (ssize_t n; status == 0 && (n = ::getline(&line, &capacity, stdin)) >= 0;) {
        ++number;
        const QByteArray text = QByteArray(line, qsizetype(n)).trimmed();
        if (text.isEmpty())
            continue;
        bool whole = false;
        // The number reader stops at a NUL byte: "2<NUL>3" would be taken as 2.
        const int v = text.contains('\0') ? 0 : text.toInt(&whole, 10);
        if (!whole || v < INT16_MIN || v > INT16_MAX) {
            std::fflush(stdout);
            console_output::write(stderr, QStringLiteral("spilc: line %1: \"%2\" is not a whole number from %3 to %4\n")
                                              .arg(number)
                                              .arg(quoted_line(text))
                                              .arg(INT16_MIN)
                                              .arg(INT16_MAX));
            status = 1;
            break;
        }
        handler(uint16_t(int16_t(v)), cp);
    }
    std::free(line);
    std::fflush(stdout);
    cp.CHN_BUFF = nullptr;
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    program_start::prepare();
    command_line::Arguments args;
    if (const std::optional<int> status = command_line::read(PROGRAM, OPTIONS, argc, argv, args))
        return *status;
    const bool load = args.has("--load"), running = args.has("--run");
    const size_t wanted = load ? 3 : running ? 4 : 1;
    if ((load && running) || args.operands.size() != wanted)
        return command_line::refuse(PROGRAM);
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::vector<command_line::Path> files;
    for (const char *operand : args.operands)
        files.push_back(command_line::path(operand));
    platform::HeadlessPlatform headless;
    console_output::attach(headless);
    platform::install(&headless);
    int slot = 0;
    if (wanted == 1)
        return compile(files[0]);
    const QString slotText = command_line::text(args.operands[1]);
    if (load) {
        if (!slot_number(slotText, slot)) {
            console_output::write(stderr, QStringLiteral("spilc: the slot %1 is not 0 to 3\n").arg(slotText));
            return 1;
        }
        QString reason;
        if (spil::LoadSpil(files[0].path, slot, files[2].path, &reason) == 0)
            return 0;
        console_output::write(stderr, QStringLiteral("spilc: %1\n").arg(reason));
        return 1;
    }
    bool ok = false;
    const int channel = command_line::text(args.operands[3]).toInt(&ok);
    if (!slot_number(slotText, slot) || !ok) {
        console_output::write(stderr, QStringLiteral("spilc: the slot or the channel is not a number in range\n"));
        return 1;
    }
    return run(files[0].path, slot, files[2].path, channel);
}
