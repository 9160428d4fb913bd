// tclrun [--plain-interpreter] [--home DIR] FILE: compiles and runs one script with the headless platform,
// for tests and for trying scripts without the workbench. The print window's text goes to stdout as it is
// printed; every alert goes to stderr as one line "ALERT <title> | <text>", every named sound as "SOUND
// <name>", every chooser (SBOX, USBOX, CHSET) as "DIALOG <name> at <x>,<y> | <title>", answered with OK and
// the values as given. Exit status: 0 normal end, 1 compile error, 2 runtime error (including an unknown instruction, an
// exception, and a chained script that cannot be loaded, which the workbench's own alert reports), 66 when
// FILE cannot be read, 64 for bad arguments, 73 when standard output cannot be written (a reader that
// stopped early: told on stderr at the end, the files the script writes written all the same); tclrun
// --help prints the usage with status 0. A CHAIN request
// runs the named script next, as the workbench's starter does. The home folder is the script's folder
// unless --home names another; while a script runs, the interpreter makes its home folder the working
// folder, as in the workbench, so plain file names in a script are found beside it.
// --plain-interpreter runs every statement from the compiled program as it stands, without the
// interpreter's translated statements: the same results, slower; the reference for comparing the two.
// Scripts may open screens: a script that can reach a subsystem runs in a widget application, on Qt's
// offscreen platform when no display is set, so drawing and picture export work without one; on a display
// its windows are shown and painted, and the sizes of the displays (SCRNXS, SCRNXSMM, the centring of
// SET SCREEN) are the display's own, also for a script that only reads them. Without a display a run sees
// one display of 1920 x 1080. tclrun itself links only the half of the subsystems that needs no
// window system; the widget half (screens, media) and Qt's GUI libraries come as the module
// libkolv_widgets.so beside it, loaded for the first script that can reach a subsystem. A script that runs
// only the engine's own statements loads none of it: it runs in a plain application, and the start costs
// a few milliseconds instead of the window system's libraries and set-up.
#include "platform/HeadlessPlatform.h"
#include "platform/command_line.h"
#include "platform/program_start.h"
#include "platform/module.h"
#include "shell/subsystems.h"
#include "shell/widget_side.h"
#include "tools/console_output.h"
#include "tools/reaching_codes.h"
#include "tools/script_runner.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/extension.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOLV_ASAN 1
#endif
#endif
#ifdef KOLV_ASAN
// Sanitizer builds: the browser engine behind the HTML view (WEBVIEW) frees some of its own objects with a
// sized delete of another size, for which AddressSanitizer would stop the run. That one check is off.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

namespace {

// Qt's own notes (a missing runtime folder, a window operation the offscreen platform lacks) would mix
// with the alert lines on stderr; only its critical messages are shown.
void qt_messages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        console_output::write(stderr, QStringLiteral("Qt: %1\n").arg(text));
}

const char USAGE[] = "usage: tclrun [--plain-interpreter] [--home DIR] FILE\n";

const char HELP[] = "Compiles and runs the script FILE without the workbench: the print window's text goes to\n"
                    "standard output, alerts (\"ALERT <title> | <text>\") and sounds (\"SOUND <name>\") to standard\n"
                    "error. The choosers of SBOX, USBOX and CHSET answer OK with the values as given, each\n"
                    "reported on standard error (\"DIALOG <name> at <x>,<y> | <title>\", the corner on the\n"
                    "screen). A CHAIN runs the named script next.\n"
                    "  --home DIR            the script's home folder (default: the script's own folder)\n"
                    "  --plain-interpreter   runs every statement from the compiled program as it stands\n"
                    "Exit status: 0 normal end, 1 compile error, 2 runtime error (or a chained script that\n"
                    "cannot be loaded), 64 bad arguments, 66 FILE cannot be read, 73 standard output cannot\n"
                    "be written (the script's files are written all the same).\n";

const command_line::Program PROGRAM{"tclrun", USAGE, HELP};
// Standard output could not be written, the status qdfrun gives for it too.
constexpr int STATUS_CANNOT_WRITE = 73;
const command_line::Option OPTIONS[] = {{"--plain-interpreter", false}, {"--home", true}};

// Whether the compiled program can reach a subsystem, the widget half's included before it is loaded.
bool reaches_subsystems(const Program &p)
{
    if (program_reaches_subsystems(p))
        return true;
    for (size_t i = 0; i < reaching_code_count; ++i)
        if (p.words_written.test(reaching_codes[i]))
            return true;
    return false;
}

// Whether the environment names a display (X or Wayland) that a widget application would show on.
bool display_named()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Whether the program reads the size or the number of the displays: on a display those are the
// display's own, which only the widget half can ask the window system for.
bool reads_display_size(const Program &p)
{
    for (const uint16_t code : {I_SCRNXS_A, I_SCRNYS_A, I_SCRNUM_A, I_SCRNXS2_A, I_SCRNYS2_A, I_SCRNXSMM_A,
                                I_SCRNYSMM_A, I_SCRNXS2MM_A, I_SCRNYS2MM_A})
        if (p.words_written.test(code))
            return true;
    return false;
}

// The application of the run: a plain one while the scripts need no widgets, a widget application from
// the first script that can reach a subsystem on. Qt allows one application object at a time, so the
// plain one gives way to the widget application between two runs (a chain link's), when nothing of a run
// is alive.
class Application {
public:
    Application(int &argc, char **argv, platform::HeadlessPlatform &headless)
        : argc_(argc), argv_(argv), headless_(headless)
    {
        app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        c_numeric();
    }
    ~Application() { app_.reset(); }

    // Loads and installs the widget half and makes the widget application. Without the module (its
    // "Module missing" alert said why) the run goes on in the plain application.
    void needWidgets()
    {
        if (widgets_)
            return;
        widgets_ = true;
        WidgetSide *side = module::get<WidgetSide>("widgets");
        if (!side)
            return;
        side->install();
        // Without a display, or when the display does not answer (a busy X server refuses a connection
        // now and then), the run goes on offscreen rather than failing before the script starts.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            if (!display_named())
                qputenv("QT_QPA_PLATFORM", "offscreen");
            else
                qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
        }
        app_.reset();
        bool onDisplay = false;
        app_ = side->makeApplication(argc_, argv_, onDisplay);
        // The run's run-loop slices handle the application's events, as the workbench's do: on a display
        // they let the window system expose and paint the screens' windows, or they would stay blank;
        // with or without one they bring the media players' news (a sound or movie that ended), without
        // which WAIT SOUND and WAIT MOVIE would wait for ever. The run reads the display's own size and
        // places its screens on it as the workbench does; without a display the headless size stays.
        // Keys and clicks still come from the headless queue.
        headless_.onRunLoopSlice = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
        if (onDisplay)
            headless_.displayList = side->displays();
        c_numeric();
    }

private:
    // Every "%f" text of the engine depends on the C numeric locale (the application set the locale from
    // the environment).
    static void c_numeric() { std::setlocale(LC_NUMERIC, "C"); }

    int &argc_;
    char **argv_;
    platform::HeadlessPlatform &headless_;
    std::unique_ptr<QCoreApplication> app_;
    bool widgets_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    program_start::prepare();
    command_line::Arguments args;
    if (const std::optional<int> status = command_line::read(PROGRAM, OPTIONS, argc, argv, args))
        return *status;
    if (args.operands.size() != 1)
        return command_line::refuse(PROGRAM, args.operands.empty() ? QStringLiteral("no script named")
                                                                   : QStringLiteral("one script at a time"));
    const command_line::Path script = command_line::path(args.operands[0]);
    const bool plain = args.has("--plain-interpreter");
    QString home = args.has("--home") ? command_line::path(args.value("--home")).path : script.folder;
    home = QFileInfo(home).absoluteFilePath();
    // The run knows the script by its folder and its name: the folder as reached, the name as text.
    const QString file = QFileInfo(script.folder + u'/' + script.name).absoluteFilePath();

    qInstallMessageHandler(qt_messages);
    platform::HeadlessPlatform headless;
    Application app(argc, argv, headless);
    console_output::attach(headless);
    platform::install(&headless);
    install_core_subsystems();

    QString text;
    if (!script_runner::read_first_script(script.path, text)) {
        console_output::write(stderr, QStringLiteral("tclrun: cannot read %1\n").arg(QFileInfo(script.shown).absoluteFilePath()));
        return script_runner::STATUS_NO_INPUT;
    }
    script_runner::Options options;
    options.plainInterpreter = plain;
    options.beforeRun = [&app](const TCL_EXECUTE &exe) {
        if (reaches_subsystems(exe.program) || (display_named() && reads_display_size(exe.program)))
            app.needWidgets();
    };
    const int status = script_runner::run(headless, text, file, home, options);
    // Standard output whose reader went early (tclrun ... | head) lost printed text, which is no success;
    // the run went on, so that the files it writes are written.
    if (const QString failure = console_output::outputFailure(); !failure.isEmpty()) {
        console_output::write(stderr, QStringLiteral("tclrun: cannot write standard output: %1\n").arg(failure));
        if (status == 0)
            return STATUS_CANNOT_WRITE;
    }
    return status;
}
