#include "platform/command_line.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>

namespace command_line {

bool Arguments::has(const char *option) const
{
    for (const Given &g : given_)
        if (std::strcmp(g.name, option) == 0)
            return true;
    return false;
}

const char *Arguments::value(const char *option) const
{
    const char *v = nullptr;
    for (const Given &g : given_)
        if (std::strcmp(g.name, option) == 0)
            v = g.value;
    return v;
}

int refuse(const Program &program, const QString &why)
{
    if (!why.isEmpty()) {
        const QByteArray line = QStringLiteral("%1: %2\n").arg(QString::fromUtf8(program.name), why).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
    std::fputs(program.usage, stderr);
    std::fflush(stderr);
    return BAD_ARGUMENTS;
}

std::optional<int> read(const Program &program, std::span<const Option> options, int argc, char **argv,
                        Arguments &out)
{
    bool operandsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // "-" alone is a name by custom, and "--" makes every later argument a name, even one that
        // begins with a dash.
        if (operandsOnly || arg[0] != '-' || arg[1] == '\0') {
            out.operands.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            operandsOnly = true;
            continue;
        }
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(program.usage, stdout);
            std::fputs(program.help, stdout);
            std::fflush(stdout);
            return 0;
        }
        const Option *option = nullptr;
        for (const Option &o : options)
            if (std::strcmp(o.name, arg) == 0)
                option = &o;
        if (!option)
            return refuse(program, QStringLiteral("unknown option %1").arg(text(arg)));
        if (!option->takesValue) {
            out.given_.push_back({option->name, nullptr});
        } else if (i + 1 < argc) {
            out.given_.push_back({option->name, argv[++i]});
        } else {
            return refuse(program, QStringLiteral("%1 wants a value").arg(text(arg)));
        }
    }
    return std::nullopt;
}

std::optional<long long> number(const char *text, long long min, long long max)
{
    // strtoll alone would take blanks, a "+" and trailing text, and turn what overflows into its limit.
    if (!text || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
        return std::nullopt;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max)
        return std::nullopt;
    return v;
}

QString text(const char *arg)
{
    return QString::fromUtf8(arg);
}

namespace {

// The name's text when Qt's file functions give back exactly its bytes.
std::optional<QString> exact(const QByteArray &bytes)
{
    QString s = QFile::decodeName(bytes);
    if (QFile::encodeName(s) != bytes)
        return std::nullopt;
    return s;
}

// The last component of a name (trailing slashes dropped) and the folder it lies in.
void split(QByteArray name, QByteArray &folder, QByteArray &last)
{
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    const qsizetype slash = name.lastIndexOf('/');
    last = slash < 0 ? name : name.mid(slash + 1);
    folder = slash < 0 ? QByteArrayLiteral(".") : slash == 0 ? QByteArrayLiteral("/") : name.left(slash);
}

// A name that Qt's file functions reach for the bytes given: the bytes' own text when they are UTF-8;
// else the folder reached the same way with the last component appended, when that component is UTF-8;
// else the descriptor of what they name, which stays open for the life of the process. Nothing when a
// component that is not UTF-8 names nothing.
std::optional<QString> reach(const QByteArray &bytes)
{
    if (std::optional<QString> s = exact(bytes))
        return s;
    QByteArray folder, last;
    split(bytes, folder, last);
    if (std::optional<QString> lastText = exact(last)) {
        if (std::optional<QString> f = reach(folder))
            return *f + u'/' + *lastText;
        return std::nullopt;
    }
    const int fd = ::open(bytes.constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

} // namespace

Path path(const char *arg)
{
    const QByteArray bytes(arg);
    Path p;
    p.shown = QFile::decodeName(bytes);
    QByteArray folder, last;
    split(bytes, folder, last);
    p.name = QFile::decodeName(last);
    if (std::optional<QString> s = exact(bytes)) {
        p.path = *s;
        p.folder = QFileInfo(p.path).absolutePath();
        return p;
    }
    p.path = reach(bytes).value_or(p.shown);
    const std::optional<QString> f = reach(folder);
    p.folder = f ? QFileInfo(*f).absoluteFilePath() : QFileInfo(p.shown).absolutePath();
    return p;
}

} // namespace command_line
