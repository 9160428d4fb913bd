// Fuzz target of the whole engine: each input is compiled and, when it compiles, run on the headless
// platform as tclrun runs it, chained scripts included. Every legal endless loop and every long wait ends
// by a budget: the stop chord, which the platform presses once it has been asked for it BUDGET_ASKS times
// (the main loop asks every 256 statements, the waits every tenth of a second, the long array statements
// every million elements), and a fast fake clock. A crash, a sanitizer report, or a run that goes on past
// its budget fails it; one that never asks again is a hang, which libFuzzer's timeout reports.
//
// Every input runs twice, as tclrun runs it and as tclrun --plain-interpreter runs it (each statement from
// the compiled program, without the interpreter's translated statements), each in its own interpreter and
// from the same state: what they print, their alerts (runtime errors with their lines), sounds, exit status
// and how often they asked for the stop chord must agree. A difference is checked once more before it
// fails the target, so that a script printing the wall clock across a second's change does not.
//
// The scripts run in an emptied temporary folder; statements that write files write there, unless an
// input names an absolute path.
#include "platform/HeadlessPlatform.h"
#include "analysis/ftft.h"
#include "analysis/recorder_link.h"
#include "analysis/running_functions.h"
#include "engine/TCL_EXECUTE.h"
#include "recorder/online/online_engine.h"
#include "shell/subsystems.h"
#include "tools/script_runner.h"

#include <QApplication>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Allocations beyond 256 MiB fail (a script's array definition then reports its memory error) rather
// than growing the fuzzer past its memory limit.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

namespace {

constexpr int BUDGET_ASKS = 16;
// Asks after the chord is pressed: the statement that sees it ends the run, a chain stops at its link.
constexpr int ASKS_TO_STOP = 4;
constexpr int MAX_LINKS = 4;

// Keys whenever a wait asks often enough, so WAIT KEY ends; the stop chord once the budget is spent.
class FuzzPlatform : public platform::HeadlessPlatform {
public:
    int keyAsks = 0;
    int nextKey() override { return ++keyAsks % 8 == 0 ? 'k' : 0; }
};

struct Setup {
    FuzzPlatform platform;
    platform::FakeClock clock;
    QTemporaryDir folder;
    TCL_EXECUTE interpreter; // runs the translated statements
    TCL_EXECUTE reference;   // runs every statement from the program buffer
    Setup()
    {
        // Scripts may open screens: a widget application on Qt's offscreen platform, as tclrun has.
        static int argc = 1;
        static char name[] = "run_fuzz";
        static char *argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Never destroyed: libFuzzer ends the process with exit(), and the application's destructor would
        // then run the HTML view's clean-up routines after the threads' storage is gone (a crash at exit
        // after every input passed).
        static QApplication *const app = new QApplication(argc, argv);
        (void)app;
        platform::install(&platform);
        clock.stepUs = 1000;
        clock.install();
        install_subsystems();
    }
};

// The scripts' working folder is the empty folder while they run (libFuzzer reads its corpus from
// folders named relative to the one it was started in).
struct WorkingFolder {
    const QString before = QDir::currentPath();
    explicit WorkingFolder(const QString &path) { QDir::setCurrent(path); }
    ~WorkingFolder() { QDir::setCurrent(before); }
};

// What one run did, as far as a user sees it.
struct Outcome {
    int status = 0;
    QString printed;
    QStringList alerts;
    QStringList sounds;
    int asks = 0;
    bool operator==(const Outcome &) const = default;
};

Outcome run_once(Setup &s, const QString &text, bool plain)
{
    FuzzPlatform &p = s.platform;
    engine_reset();
    // The statistics entries live for the whole program, as in the workbench, so that one run can read
    // what another gathered: both paths start from cleared entries.
    recorder_link::ResetStats(NUM_STAT_ENTRIES, 2);
    // So does the time-frequency analysis: a run that designed one leaves it for the next, whose result
    // bins would then differ from those of a run that starts without it.
    ftft_reset();
    // And so do the running functions' slots (FUNC): a high-pass stepped without its own start would
    // otherwise go on from where the other path left it.
    reset_running_functions();
    p.reset();
    p.keyAsks = 0;
    p.modifiers = platform::MOD_SHIFT | platform::MOD_OPTION | platform::MOD_COMMAND;
    p.modifierAfterReads = BUDGET_ASKS;
    s.clock.nowUs = 1000000.0;
    const QString home = s.folder.path();
    // The same empty folder for both runs.
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    script_runner::Options options;
    options.maxLinks = MAX_LINKS;
    options.plainInterpreter = plain;
    options.interpreter = plain ? &s.reference : &s.interpreter;
    tcle = options.interpreter; // as in tclrun: the running interpreter is the one tcle names
    Outcome o;
    {
        WorkingFolder in(home);
        o.status = script_runner::run(p, text, home + QStringLiteral("/input.tcl"), home, options);
    }
    o.printed = p.printed;
    for (const auto &a : p.alerts)
        o.alerts << a.title + QStringLiteral(" | ") + a.text;
    o.sounds = p.sounds;
    o.asks = p.modifierReads;
    if (p.modifierReads > BUDGET_ASKS + ASKS_TO_STOP * MAX_LINKS)
        std::abort(); // a run went on after it had seen the stop chord
    return o;
}

void show(const char *which, const Outcome &o)
{
    std::fprintf(stderr, "%s: status %d, %d asks\n--- printed ---\n%s\n--- alerts ---\n%s\n--- sounds ---\n%s\n", which,
                 o.status, o.asks, qPrintable(o.printed), qPrintable(o.alerts.join(u'\n')),
                 qPrintable(o.sounds.join(u'\n')));
}

} // namespace

// Keeps every file a run names inside its own folder: a "/" inside a quoted text becomes "_", so no
// mutated file statement can write or delete at the file system's root or climb out with "../" (the
// fuzzer runs as root on a test machine; a folder it once made at the root changed what a "/" name meant
// to the path rule for every later test).
QString confine_paths(QString text)
{
    bool quoted = false;
    for (QChar &c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (c == u'\n')
            quoted = false;
        else if (quoted && c == u'/')
            c = u'_';
    }
    return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup s;
    const QString text = confine_paths(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (int attempt = 0;; ++attempt) {
        const Outcome translated = run_once(s, text, false);
        const Outcome plain = run_once(s, text, true);
        if (translated == plain)
            return 0;
        if (attempt == 1) {
            show("translated statements", translated);
            show("plain interpreter", plain);
            std::abort(); // the two paths of the interpreter disagree
        }
    }
}
