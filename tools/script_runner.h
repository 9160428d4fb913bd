// One headless run of a script as tclrun makes it: compile, run, and follow CHAIN requests as the
// workbench's starter does, on whatever headless platform is installed. tclrun, the golden-script tests
// and the run fuzz target share it, so all three see a script behave alike.
#pragma once

#include <QString>

#include <functional>

class TCL_EXECUTE;
namespace platform {
class HeadlessPlatform;
}

namespace script_runner {

// Exit status of a run, tclrun's own.
enum Status : int {
    STATUS_OK = 0,       // the last script ended normally
    STATUS_COMPILE = 1,  // a compile error
    STATUS_RUNTIME = 2,  // a runtime error, an unknown instruction, an exception, or a chain not followed
    STATUS_NO_INPUT = 66 // the first script file could not be read
};

struct Options {
    // Links of a chain run at most (0: no limit); a chain beyond it ends the run as a normal end.
    int maxLinks = 0;
    // Every link runs in this interpreter instead of a new one (a fuzz target, for which a fresh 1 MB
    // program buffer per input costs more than the run). What a run leaves in the object's own fields
    // (the dirpath setting, say) is then seen by the next one.
    TCL_EXECUTE *interpreter = nullptr;
    // Every link runs each statement from its compiled program, without the interpreter's translated
    // statements (tclrun --plain-interpreter).
    bool plainInterpreter = false;
    // Called with every link's interpreter once its script compiled, right before it runs (tclrun sets up
    // the application the script needs there).
    std::function<void(const TCL_EXECUTE &)> beforeRun;
};

// The first script's text (named on the command line, not by a script): UTF-8 when it is valid UTF-8,
// otherwise ISO Latin-1; false when the file cannot be read.
bool read_first_script(const QString &path, QString &text);

// Compiles and runs source (the text of the script file `file`) with `home` as its home folder, then every
// script it chains to, on the installed headless platform p. A chained script is read as the workbench's starter reads it (UTF-8 only, a
// regular file of a script's size); when it cannot be, the starter's alert "chain path not loaded" names
// it and the status is STATUS_RUNTIME.
int run(platform::HeadlessPlatform &p, QString source, QString file, QString home, const Options &options = {});

} // namespace script_runner
