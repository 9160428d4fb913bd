// qdfrun [--answers FILE] [--home DIR] [--now "YYYY-MM-DD HH:MM:SS"] [--pages FILE] FILE.qdf: compiles a
// questionnaire and
// runs it headless, taking each page's answer from the answers file (see questionnaire/headless_run.h for
// its lines), with a fake clock starting at --now (default: the current time). The raw answer record
// coutput.txt goes to the temporary folder, its copy routput_<id>.txt and the archive rarchive_<id>.txt
// to the home folder (default: the questionnaire's folder); so do the results of the run: us_output.txt,
// the table output_<id>.txt with output_<id>.xls, and output.sps in the temporary folder (TMPDIR). A
// questionnaire with POST uploads its table as the workbench does, time-stamped by the fake clock; an
// upload that ends the program ends qdfrun with status 0. Each page shown is printed on stdout, the
// print window's text too; alerts and sounds go to stderr as "ALERT <title> | <text>" and
// "SOUND <name>". --pages writes one JSON object per line, flushed as it is made: the window when it
// opens, then every page built as the window would show it (see page_json in questionnaire/page_model.h).
// Exit status: 0 the run ended, 1 compile error, 2 the run failed or its answers or results could not all
// be written (each file told with its reason in the alert "Questionnaire"), 64 bad arguments, 66 a file
// cannot be read, 73 the pages file or standard output cannot be written (also when a line of it could
// not be written whole, a reader that stopped early among the reasons: a pages file is then removed, the
// run's results are written all the same). A pages pipe must be open for reading when qdfrun starts.
#include "platform/HeadlessPlatform.h"
#include "platform/command_line.h"
#include "platform/program_start.h"
#include "questionnaire/ParseUTF8.h"
#include "questionnaire/headless_run.h"
#include "questionnaire/results/result_upload.h"
#include "engine/script_file.h"
#include "engine/textcodec.h"
#include "engine/whole_file.h"
#include "tools/console_output.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char USAGE[] = "usage: qdfrun [--answers FILE] [--home DIR] [--now \"YYYY-MM-DD HH:MM:SS\"] [--pages FILE] FILE.qdf\n";

const char HELP[] = "Compiles the questionnaire FILE.qdf and runs it without the workbench; each page shown is\n"
                    "printed on standard output, alerts and sounds go to standard error.\n"
                    "  --answers FILE  one line per page shown, in order (an empty line presses OK)\n"
                    "  --home DIR      where the results and the sub-files are (default: the questionnaire's folder)\n"
                    "  --now TIME      the fake clock's start (default: now)\n"
                    "  --pages FILE    writes one JSON object per page built (a pipe must already be open\n"
                    "                  for reading: qdfrun does not wait for a reader)\n"
                    "Exit status: 0 the run ended, 1 compile error, 2 the run failed or its answers or results\n"
                    "could not all be written, 64 bad arguments, 66 a file cannot be read, 73 the pages file\n"
                    "or standard output cannot be written (a reader that stopped early; the results are\n"
                    "written all the same).\n";

const command_line::Program PROGRAM{"qdfrun", USAGE, HELP};
const command_line::Option OPTIONS[] = {{"--answers", true}, {"--home", true}, {"--now", true}, {"--pages", true}};

// The stop signal that came while a write waited for another program's lock; 0 while none did.
volatile std::sig_atomic_t stopped_by = 0;
const int STOPS[] = {SIGTERM, SIGINT, SIGHUP};

void note_stop(int signal) { stopped_by = signal; }

// While a write waits, a stop is noted and ends the wait; outside a wait it does what it did before (ends
// qdfrun at once, or nothing where it was ignored, as the shell ignores SIGINT for a job in the background).
void stop_on_signals(bool during_wait)
{
    static bool catching = false;
    static struct sigaction before[std::size(STOPS)];
    if (during_wait == catching)
        return;
    catching = during_wait;
    struct sigaction note {};
    note.sa_handler = note_stop;
    sigemptyset(&note.sa_mask);
    for (size_t i = 0; i < std::size(STOPS); ++i) {
        if (!during_wait)
            ::sigaction(STOPS[i], &before[i], nullptr);
        else if (::sigaction(STOPS[i], nullptr, &before[i]) == 0 && before[i].sa_handler != SIG_IGN)
            ::sigaction(STOPS[i], &note, nullptr);
    }
}

} // namespace

int main(int argc, char **argv)
{
    program_start::prepare();
    command_line::Arguments args;
    if (const std::optional<int> status = command_line::read(PROGRAM, OPTIONS, argc, argv, args))
        return *status;
    if (args.operands.size() != 1)
        return command_line::refuse(PROGRAM, args.operands.empty() ? QStringLiteral("no questionnaire named")
                                                                   : QStringLiteral("one questionnaire at a time"));
    QCoreApplication app(argc, argv);
    const command_line::Path qdfFile = command_line::path(args.operands[0]);
    // The run knows the questionnaire by its folder and its name as text; a name that is not text is read
    // again through the path that reaches it.
    const QString file = QFileInfo(qdfFile.folder + u'/' + qdfFile.name).absoluteFilePath();
    const QString reached = QFileInfo(qdfFile.path).absoluteFilePath();
    const QString home = QFileInfo(args.has("--home") ? command_line::path(args.value("--home")).path : qdfFile.folder)
                             .absoluteFilePath();
    const QString now = args.has("--now") ? command_line::text(args.value("--now")) : QString();
    const std::optional<command_line::Path> answersFile =
        args.has("--answers") ? std::optional(command_line::path(args.value("--answers"))) : std::nullopt;
    const char *pagesFile = args.value("--pages");

    QDateTime start = QDateTime::currentDateTime();
    if (!now.isEmpty()) {
        start = QDateTime::fromString(now, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!start.isValid()) {
            return command_line::refuse(PROGRAM, QStringLiteral("--now wants \"YYYY-MM-DD HH:MM:SS\""));
        }
    }

    platform::HeadlessPlatform headless;
    console_output::attach(headless);
    platform::install(&headless);
    // A write that another program's lock keeps waiting (the results, the answers' copies) says on standard
    // error which file it waits for, once the wait is longer than a moment, as a script's write does in
    // tclrun; the pauses are slept. A stop (SIGTERM, SIGINT, SIGHUP) that comes while it waits ends the wait
    // as Cancel does in the workbench, so that the write refused removes its work files (the table's and
    // the workbook's beside them) rather than leave them in the results folder; every later wait ends at
    // once, and once the results are told qdfrun ends by that signal.
    set_lock_wait([told = false](const QString &path, qint64 waitedMs, long pauseMs) mutable {
        if (pauseMs == 0) {
            told = false;
            stop_on_signals(false);
            return true;
        }
        stop_on_signals(true);
        if (!told && waitedMs >= LOCK_WAIT_TOLD_MS) {
            told = true;
            platform::current().notice(lock_wait_words(path) + u'\n');
        }
        if (stopped_by == 0)
            platform::sleepSeconds(double(pauseMs) / 1000.0);
        return stopped_by == 0;
    });

    // The questionnaire and the answers are read by the rule of every file read on a user's behalf: a
    // regular file, opened without blocking, of a bounded size.
    const std::optional<QByteArray> source = read_script_file(reached, MAX_SCRIPT_FILE_BYTES);
    if (!source) {
        console_output::write(stderr, QStringLiteral("qdfrun: cannot read %1\n").arg(QFileInfo(qdfFile.shown).absoluteFilePath()));
        return 66;
    }
    const QByteArray &bytes = *source;
    const std::optional<QString> utf8 = textcodec::decodeUtf8(bytes);
    const QString text = utf8 ? *utf8 : textcodec::decodeMacRoman(bytes);

    QStringList answers;
    if (answersFile) {
        const std::optional<QByteArray> a = read_script_file(answersFile->path, MAX_TEXT_FILE_BYTES);
        if (!a) {
            console_output::write(stderr, QStringLiteral("qdfrun: cannot read %1\n").arg(answersFile->shown));
            return 66;
        }
        answers = QString::fromUtf8(*a).split(u'\n');
        for (QString &l : answers)
            if (l.endsWith(u'\r'))
                l.chop(1);
        if (!answers.isEmpty() && answers.last().isEmpty())
            answers.removeLast();
    }

    if (qdf::ParseUTF8::ParsQDF(text, home) != 0)
        return 1;

    qdf::ScriptedPages pages;
    pages.onShow = [](const QString &line) { console_output::write(stdout, line + u'\n'); };
    QFile pageLines;
    // The words for the first line of the pages file that could not be written whole (a full disk).
    QString pagesFailure;
    bool pagesRegular = false;
    if (pagesFile) {
        // Opened by the name's own bytes, so that a name that is not UTF-8 is written as given, and without
        // waiting for a reader: a pipe that no program has open for reading is refused at once rather than
        // holding the run for ever before its first page.
        const int fd = open_for_writing(QByteArray(pagesFile), O_CREAT | O_TRUNC);
        QString refused;
        if (fd < 0) {
            const int error = errno;
            struct stat st {};
            refused = error == ENXIO && ::stat(pagesFile, &st) == 0 && S_ISFIFO(st.st_mode)
                          ? QStringLiteral("no program is reading the pipe")
                          : QString::fromLocal8Bit(std::strerror(error));
        }
        else if (!pageLines.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
            refused = pageLines.errorString();
        if (!refused.isEmpty()) {
            if (fd >= 0)
                ::close(fd);
            console_output::write(stderr, QStringLiteral("qdfrun: cannot write %1: %2\n").arg(command_line::path(pagesFile).shown, refused));
            return 73;
        }
        struct stat st {};
        pagesRegular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        // Each line goes out whole as it is made, so a reader following the file sees every page at once.
        // A short write (a disk that fills, the size limit reached) is continued, so that the write that
        // fails gives the system's words for why. After a line that could not be written whole nothing
        // more is written.
        auto writeLine = [fd, &pagesFailure](const QByteArray &line) {
            if (!pagesFailure.isEmpty())
                return;
            for (qsizetype done = 0; done < line.size();) {
                const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    pagesFailure = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO));
                    return;
                }
                done += qsizetype(n);
            }
        };
        pages.onWindow = [writeLine](const qdf::DeviceWindow &w) { writeLine(qdf::window_json(w) + '\n'); };
        pages.onPage = [writeLine](const qdf::Page &p) { writeLine(qdf::page_json(p) + '\n'); };
    }
    qdf::ScriptedHost host(start, QDir::tempPath(), QRandomGenerator::system()->generate());
    qdf::QDFExecute runner(host, pages);
    if (reached != file)
        runner.orgpath = reached;
    // The upload's early outcomes end the program: here that is the end of the run, which they follow.
    bool ended = false;
    int endCode = 0;
    qdf::resultfiles::setEndProgramHook([&](int code) {
        if (!ended)
            endCode = code;
        ended = true;
    });
    const qdf::HeadlessResult r = qdf::run_with_answers(runner, pages, host, file, answers);
    int status = 0;
    if (ended) {
        status = endCode;
    } else if (r.status != 0) {
        console_output::write(stderr, QStringLiteral("qdfrun: %1\n").arg(r.error));
        status = 2;
    } else if (runner.resultsUnwritten()) {
        console_output::write(stderr, QStringLiteral("qdfrun: the answers or results were not all written\n"));
        status = 2;
    }
    if (!pagesFailure.isEmpty()) {
        // A pages file that could not be written whole is not left behind (a pipe or a device stays).
        pageLines.close();
        if (pagesRegular)
            ::unlink(pagesFile);
        console_output::write(stderr, QStringLiteral("qdfrun: cannot write %1: %2\n")
                                          .arg(command_line::path(pagesFile).shown, pagesFailure));
        if (status == 0)
            status = 73;
    }
    // Standard output whose reader went early (qdfrun ... | head) cost the pages shown, not the results.
    if (const QString failure = console_output::outputFailure(); !failure.isEmpty()) {
        console_output::write(stderr, QStringLiteral("qdfrun: cannot write standard output: %1\n").arg(failure));
        if (status == 0)
            status = 73;
    }
    if (stopped_by != 0) {
        // Stopped while a write waited: ended by that signal, as a stop at any other moment ends qdfrun.
        std::fflush(nullptr);
        stop_on_signals(false);
        ::raise(stopped_by);
    }
    return status;
}
