// The command lines of the programs: one reader of options and operands that every program shares (the
// same "--help", the same refusal with exit status 64 and the usage on standard error), and the one way a
// file or folder named on a command line becomes a name that Qt's file functions reach.
//
// On Linux a file name is bytes. Qt decodes names as UTF-8, and a byte that is not UTF-8 (a Latin-1 "é",
// 0xE9) comes back from QString as another byte, so such a name cannot be opened through it. A name that
// is not UTF-8 is therefore reached through the descriptor of the file or folder it names: the argument is
// opened (O_PATH) as the system gives it, and "/proc/self/fd/N" stands for it from then on.
#pragma once

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace command_line {

// Exit status for arguments a program does not take.
constexpr int BAD_ARGUMENTS = 64;

// A program's texts: its name, its usage line(s) ("usage: NAME ...\n") and what --help adds to them.
struct Program {
    const char *name;
    const char *usage;
    const char *help;
};

// An option a program takes: "--home", and whether a value follows it.
struct Option {
    const char *name;
    bool takesValue;
};

// The options given and the operands, each as the system gave it.
class Arguments {
public:
    bool has(const char *option) const;
    // The value of an option (the last one given), nullptr when it was not given.
    const char *value(const char *option) const;
    // The operands, in order: arguments that are no option ("-" alone, or anything after "--").
    std::vector<const char *> operands;

private:
    friend std::optional<int> read(const Program &, std::span<const Option>, int, char **, Arguments &);
    struct Given {
        const char *name;
        const char *value;
    };
    std::vector<Given> given_;
};

// Reads argv by the program's options. Returns the exit status when the program is to end at once:
// 0 after "--help" alone (the usage and the help on stdout), 64 for an argument it does not take (an
// unknown option, "-h" among them, or an option without its value; the usage on stderr). Otherwise the
// arguments are in out and nothing is returned.
std::optional<int> read(const Program &program, std::span<const Option> options, int argc, char **argv,
                        Arguments &out);

// Refuses the arguments: "NAME: why" (when why is given) and the usage on stderr; returns 64.
int refuse(const Program &program, const QString &why = {});

// A whole decimal number from min to max, or nothing (an empty text, a sign where none may be, trailing
// characters, out of range).
std::optional<long long> number(const char *text, long long min, long long max);

// A file or folder named on the command line.
struct Path {
    QString path;   // reaches it through Qt's file functions (the argument itself when it is UTF-8)
    QString folder; // reaches the folder it lies in
    QString shown;  // the argument as text for titles and messages: a byte that is not UTF-8 shown as its
                    // Latin-1 character, or as U+FFFD where Latin-1 has a control code (0x80 to 0x9F)
    QString name;   // its last component as text, shown the same way
};
// The argument as a file or folder name. A name that is not UTF-8 and names nothing that exists stays a
// name of nothing (each such byte as U+FFFD; the program then says it cannot find it). A descriptor's name
// ("/dev/fd/5", "/proc/self/fd/5") is the name of the file the descriptor holds, as it is at this moment;
// one that holds no file with a name (a pipe, a file already removed) stays as given.
Path path(const char *arg);

// The bytes that name path's file in the file system now, for a writer that must reach the file at that
// name: a descriptor's name that stands for a file whose own name is not UTF-8 (see path()) becomes the
// name's own bytes in that file's folder (reached through the folder's descriptor), so that a write goes to
// the file at the name even after another program put a new file there or removed it; any other path is
// its bytes as Qt's file functions give them.
QByteArray name_bytes(const QString &path);

// A path as the messages name it (the wait for another program's lock, the editor's alerts): the path the
// user gave, shown as the title of a document shows its name. A descriptor's name that stands for a name
// that is not UTF-8 ("/proc/self/fd/N", see path()) is shown as the name it stands for, each byte that is
// not UTF-8 as its Latin-1 character (or U+FFFD, as Path::shown is); any other path as it is.
QString shown_path(const QString &path);

// A QString of the argument's text: the UTF-8 decoding of options that are not names (a time, a port).
QString text(const char *arg);

} // namespace command_line
