// Fuzz target of the whole engine: each input is compiled and, when it compiles, run on the headless
// platform as tclrun runs it, chained scripts included. Every legal endless loop and every long wait ends
// by a budget: the stop chord, which the platform presses once it has been asked for it BUDGET_ASKS times
// (the main loop asks every 256 statements, the waits every tenth of a second, the long array statements
// every million elements), and a fast fake clock. A crash, a sanitizer report, or a run that goes on past
// its budget fails it; one that never asks again is a hang, which libFuzzer's timeout reports.
//
// The scripts run in an empty temporary folder; statements that write files write there, unless an input
// names an absolute path.
#include "platform/HeadlessPlatform.h"
#include "engine/TCL_EXECUTE.h"
#include "shell/subsystems.h"
#include "tools/script_runner.h"

#include <QApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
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
    TCL_EXECUTE interpreter;
    Setup()
    {
        // Scripts may open screens: a widget application on Qt's offscreen platform, as tclrun has.
        static int argc = 1;
        static char name[] = "run_fuzz";
        static char *argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication app(argc, argv);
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup s;
    FuzzPlatform &p = s.platform;
    engine_reset();
    p.reset();
    p.keyAsks = 0;
    p.modifiers = platform::MOD_SHIFT | platform::MOD_OPTION | platform::MOD_COMMAND;
    p.modifierAfterReads = BUDGET_ASKS;
    s.clock.nowUs = 1000000.0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString home = s.folder.path();
    script_runner::Options options;
    options.maxLinks = MAX_LINKS;
    options.interpreter = &s.interpreter;
    {
        WorkingFolder in(home);
        script_runner::run(p, text, home + QStringLiteral("/input.tcl"), home, options);
    }
    if (p.modifierReads > BUDGET_ASKS + ASKS_TO_STOP * MAX_LINKS)
        std::abort(); // a run went on after it had seen the stop chord
    return 0;
}
