// termrun --home DIR [--port PORT]: the service terminal without a window. Port 1 is PORT (a device path
// or "@host:port"; without it port 1 stays closed). Every line of standard input is typed behind the
// prompt and finished with Return; after each line (or once, without any) the receive task runs until
// one second passes without received data (at most a few seconds). The screen text goes to standard
// output as it grows (a CR shown as a line break). DIR is the default path and the hex file path: keys.txt, hex files, images, dumps and
// flash transfers are read and written there; nothing is saved outside it. Exit status 0 at the end of
// input, 1 when a file could not be written whole (an image, a hex file's copy, a flash file; each told on
// the screen), 64 for bad arguments.
#include "platform/HeadlessPlatform.h"
#include "platform/command_line.h"
#include "platform/program_start.h"
#include "platform/ports/ports.h"
#include "recorder/tools/terminal.h"
#include "shell/subsystems.h"
#include "tools/console_output.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace {

class StdoutView : public rtools::TerminalView {
public:
    void append(const QString &text) override
    {
        length_ += text.size();
        QString shown = text;
        shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        const QByteArray bytes = shown.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    }
    void setText(const QString &text) override
    {
        // The screen is emptied (a full screen, or the window's clear button): standard output keeps
        // what it showed and goes on with the new text.
        length_ = 0;
        append(text);
    }
    qsizetype length() const override { return length_; }
    void closeWindow() override { closed = true; }
    bool closed = false;

private:
    qsizetype length_ = 0;
};

class DirConfig : public rtools::TerminalConfig {
public:
    DirConfig(const QString &dir, const QString &port) : path(dir), hexPath(dir), port(port) {}
    QString progpath() const override { return path; }
    void setProgpath(const QString &p) override { path = p; }
    QString progpath1() const override { return hexPath; }
    void setProgpath1(const QString &p) override { hexPath = p; }
    void save() override {}
    QStringList refreshSerialList() override
    {
        Utils::refreshSerialList();
        return serialitems;
    }
    QString sport1() const override { return port; }
    int maxbaud() const override { return ::maxbaud; }

private:
    QString path;
    QString hexPath;
    QString port;
};

const char USAGE[] = "usage: termrun --home DIR [--port PORT]\n";

const char HELP[] = "The service terminal without a window: every line of standard input is typed behind the\n"
                    "prompt and finished with Return; the screen text goes to standard output.\n"
                    "  --home DIR   the folder of keys.txt, hex files, images, dumps and flash transfers\n"
                    "  --port PORT  port 1: a device path (/dev/pts/5) or a TCP address (@127.0.0.1:5000)\n"
                    "Exit status: 0 at the end of input, 1 when a file could not be written whole (each told on\n"
                    "the screen), 64 bad arguments.\n";

const command_line::Program PROGRAM{"termrun", USAGE, HELP};
const command_line::Option OPTIONS[] = {{"--home", true}, {"--port", true}};

// Runs the receive task until one second passes without received data (20 quiet ticks of 50 ms); a
// recorder that never pauses is left after a few seconds, so the next line is typed all the same.
constexpr double SETTLE_LIMIT_MS = 5000;
void settle(rtools::Terminal &t, rtools::TerminalClock &clock)
{
    const double start = clock.nowMs();
    double lastData = start;
    int quiet = 0;
    double due = clock.nowUs();
    for (;;) {
        if (t.receiveTick()) {
            lastData = clock.nowMs();
            quiet = 0;
        } else {
            ++quiet;
        }
        if ((quiet >= 20 && clock.nowMs() - lastData >= 1000) || clock.nowMs() - start > SETTLE_LIMIT_MS)
            break;
        due += 50000;
        clock.sleepUntilUs(due);
    }
}

} // namespace

int main(int argc, char **argv)
{
    program_start::prepare();
    command_line::Arguments args;
    if (const std::optional<int> status = command_line::read(PROGRAM, OPTIONS, argc, argv, args))
        return *status;
    if (!args.operands.empty())
        return command_line::refuse(PROGRAM, QStringLiteral("unexpected argument %1").arg(command_line::text(args.operands[0])));
    if (!args.has("--home"))
        return command_line::refuse(PROGRAM, QStringLiteral("--home DIR is needed"));
    const command_line::Path homeArg = command_line::path(args.value("--home"));
    QString home = homeArg.path;
    if (!QFileInfo(home).isDir())
        return command_line::refuse(PROGRAM, QStringLiteral("%1 is not a folder").arg(homeArg.shown));
    // A device path is a file name like any other; a TCP address is text that reaches the same way.
    const QString port = args.has("--port") ? command_line::path(args.value("--port")).path : QString();
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    platform::HeadlessPlatform headless;
    console_output::attach(headless);
    platform::install(&headless);
    // The subsystems the terminal reaches through the engine (the meter decoder of the device links), as
    // in the workbench.
    install_core_subsystems();

    home = QFileInfo(home).absoluteFilePath();
    // Relative names that reach the file system unresolved (a relative hex file path) land in DIR.
    QDir::setCurrent(home);
    sport1 = port;
    DirConfig config(home, port);
    StdoutView view;
    rtools::TerminalClock &clock = rtools::systemClock();
    rtools::Terminal terminal(rtools::port1(), clock, view, config);
    terminal.setUp(port);
    std::string line;
    bool anyLine = false;
    while (!view.closed && std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const QString typed = QString::fromUtf8(line.data(), qsizetype(line.size()));
        if (terminal.mode() == 0) {
            view.append(typed);
            terminal.finishLine(QStringLiteral("C: ") + typed);
        } else {
            terminal.typeDirect(typed);
            terminal.typeDirect(QStringLiteral("\n"));
        }
        anyLine = true;
        if (!view.closed)
            settle(terminal, clock);
    }
    if (!anyLine)
        settle(terminal, clock);
    terminal.shutDown();
    return rtools::unwrittenFiles > 0 ? 1 : 0;
}
