#include "platform/command_line.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The length of the well-formed UTF-8 sequence at bytes[at] (shortest form, no surrogate, at most
// U+10FFFF); 0 when none begins there.
qsizetype utf8SequenceAt(const QByteArray &bytes, qsizetype at)
{
    const auto byte = [&bytes](qsizetype i) { return uchar(bytes[i]); };
    const uchar lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// A name's bytes as text a user can read: UTF-8 where they are UTF-8, each other byte as its Latin-1
// character ("caf\xE9" reads "café"), or as the replacement character where Latin-1 has only a control
// code there (0x80 to 0x9F).
QString readable(const QByteArray &bytes)
{
    QString text;
    for (qsizetype at = 0; at < bytes.size();) {
        if (const qsizetype length = utf8SequenceAt(bytes, at)) {
            text += QString::fromUtf8(bytes.constData() + at, length);
            at += length;
            continue;
        }
        const uchar byte = uchar(bytes[at++]);
        text += byte >= 0xA0 ? QChar(byte) : QChar(QChar::ReplacementCharacter);
    }
    return text;
}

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

// The files reached through a descriptor because their own name is not UTF-8, by the descriptor's number:
// the descriptor of the folder they lie in and their name's own bytes there. A write goes to the file at
// that name, whatever became of the file the descriptor holds (another program may have put a new file
// at the name, or removed it, when the descriptor's link would read "NAME (deleted)").
struct ByName {
    int folder;
    QByteArray name;
};
std::mutex byNameMutex;
std::unordered_map<int, ByName> byName;

// The descriptor's number of a name "/proc/self/fd/N" (with what follows it, from its slash, in rest);
// -1 for any other name.
int descriptorOf(const QByteArray &bytes, QByteArray *rest = nullptr)
{
    static const QByteArray descriptors = QByteArrayLiteral("/proc/self/fd/");
    if (!bytes.startsWith(descriptors))
        return -1;
    qsizetype end = descriptors.size();
    while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9')
        ++end;
    if (end == descriptors.size() || end - descriptors.size() > 9 || (end < bytes.size() && bytes[end] != '/'))
        return -1;
    if (rest)
        *rest = bytes.mid(end);
    return bytes.mid(descriptors.size(), end - descriptors.size()).toInt();
}

// The name the system gives the open descriptor fd's file (its link in /proc/self/fd) when that name
// still leads to the very file the descriptor holds; empty for a pipe, a socket, or a file that another
// program removed or replaced since (whose link then reads "NAME (deleted)", a name of nothing or of
// another file).
QByteArray nameOfDescriptor(int fd)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray to(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(link.constData(), to.data(), size_t(to.size()));
    if (n <= 0 || n >= to.size() || to[0] != '/')
        return QByteArray();
    to.truncate(qsizetype(n));
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || ::stat(to.constData(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino)
        return QByteArray();
    return to;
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
    // A file (not a folder, which stays the one opened) is also kept by its folder and its name's bytes.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) {
        const int in = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (in >= 0) {
            const std::lock_guard<std::mutex> hold(byNameMutex);
            byName[fd] = {in, last};
        }
    }
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

} // namespace

QByteArray name_bytes(const QString &path)
{
    QByteArray bytes = QFile::encodeName(path), rest;
    const int fd = descriptorOf(bytes, &rest);
    if (fd < 0)
        return bytes;
    const std::lock_guard<std::mutex> hold(byNameMutex);
    const auto known = byName.find(fd);
    if (known == byName.end())
        return bytes;
    return "/proc/self/fd/" + QByteArray::number(known->second.folder) + '/' + known->second.name + rest;
}

QString shown_path(const QString &path)
{
    QByteArray bytes = name_bytes(path), rest;
    // The folder's descriptor of a file kept by its name, or a descriptor that stands for a name.
    const int fd = descriptorOf(bytes, &rest);
    if (fd >= 0) {
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        QByteArray to(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(link.constData(), to.data(), size_t(to.size()));
        // Only a name in the file system: a pipe's or a socket's descriptor names none.
        if (n > 0 && n < to.size() && to.startsWith('/'))
            bytes = to.left(qsizetype(n)) + rest;
    }
    return readable(bytes);
}

Path path(const char *arg)
{
    QByteArray bytes(arg);
    // A descriptor's name ("/dev/fd/5", "/proc/self/fd/5") stands for the file the descriptor holds: that
    // file's own name from now on (its title, its messages, the name a save writes), as the link reads when
    // it is opened. One that leads to no file by a name (a pipe) stays as it was given.
    const QByteArray own = QByteArray("/proc/") + QByteArray::number(qint64(::getpid())) + QByteArray("/fd/");
    for (const QByteArray &prefix : {QByteArrayLiteral("/dev/fd/"), QByteArrayLiteral("/proc/self/fd/"), own}) {
        const QByteArray number = bytes.mid(prefix.size());
        bool digits = bytes.startsWith(prefix) && !number.isEmpty() && number.size() <= 9;
        for (const char c : number)
            digits = digits && c >= '0' && c <= '9';
        if (!digits)
            continue;
        if (const QByteArray named = nameOfDescriptor(number.toInt()); !named.isEmpty())
            bytes = named;
        break;
    }
    Path p;
    p.shown = readable(bytes);
    QByteArray folder, last;
    split(bytes, folder, last);
    p.name = readable(last);
    if (std::optional<QString> s = exact(bytes)) {
        p.path = *s;
        p.folder = QFileInfo(p.path).absolutePath();
        return p;
    }
    // What names nothing stays a name that nothing has: its readable text could name another file.
    const QString missing = QFile::decodeName(bytes);
    p.path = reach(bytes).value_or(missing);
    const std::optional<QString> f = reach(folder);
    p.folder = f ? QFileInfo(*f).absoluteFilePath() : QFileInfo(missing).absolutePath();
    return p;
}

} // namespace command_line
