#include "shell/preferences.h"

#include "platform/Platform.h"
#include "engine/plist.h"
#include "engine/script_file.h"
#include "engine/whole_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace prefs {

namespace {

QString orWord(const QString &value, const QString &word)
{
    return value.isEmpty() ? word : value;
}

QString hex32(uint32_t v)
{
    return QStringLiteral("0x%1").arg(v, 8, 16, QLatin1Char('0'));
}

bool writeAtomically(const QString &path, const QByteArray &data)
{
    WholeFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        platform::current().log(QStringLiteral("preferences not saved: %1: %2").arg(path, file.errorString()));
        return false;
    }
    if (file.write(data) != data.size() || !file.commit()) {
        platform::current().log(QStringLiteral("preferences not saved: %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int32_t leadingInteger(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int64_t v = 0;
    while (i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')) {
        if (v <= int64_t(INT32_MAX) + 1)
            v = v * 10 + (text.at(i).unicode() - u'0');
        ++i;
    }
    if (negative)
        v = -v;
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool parseHex32(const QString &text, uint32_t &value)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    uint32_t v = 0;
    qsizetype digits = 0;
    for (QChar c : t) {
        int d = c.isDigit() ? c.unicode() - u'0'
                : (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ? c.unicode() - u'a' + 10
                : (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ? c.unicode() - u'A' + 10
                                                                  : -1;
        if (d < 0)
            break;
        v = (v << 4) | uint32_t(d);
        ++digits;
    }
    if (digits == 0)
        return false;
    value = v;
    return true;
}

QStringList entries(const Preferences &p)
{
    return {
        orWord(p.fontname, QStringLiteral("Helvetica")),
        QString::number(p.fontsize),
        orWord(p.sport1, NO_PORT),
        QString::number(p.maxbaud),
        orWord(p.progpath, NO_PATH),
        orWord(p.progpath1, NO_PATH),
        orWord(p.tcpurl, NO_PATH),
        p.default_deffile,
        QString::number(p.docolorize),
        hex32(p.reserved1),
        hex32(p.reserved2),
    };
}

void apply(const QStringList &e, Preferences &p)
{
    const qsizetype n = e.size();
    if (n > 0)
        p.fontname = e[0];
    if (n > 1)
        p.fontsize = int16_t(std::clamp<int32_t>(leadingInteger(e[1]), INT16_MIN, INT16_MAX));
    // The texts are taken as they stand: "noport" and "nopath" written for empty values come back as
    // those words (a port of that name is absent, so the port menu makes the first port current).
    if (n > 2)
        p.sport1 = e[2];
    if (n > 3)
        p.maxbaud = uint16_t(std::clamp<int32_t>(leadingInteger(e[3]), 0, UINT16_MAX));
    if (n > 4)
        p.progpath = e[4];
    if (n > 5)
        p.progpath1 = e[5];
    p.tcpurl = n > 6 ? e[6] : PLACEHOLDER_TCP;
    if (n > 7)
        p.default_deffile = e[7];
    if (n > 8)
        p.docolorize = leadingInteger(e[8]) != 0 ? 1 : 0;
    if (n > 9)
        parseHex32(e[9], p.reserved1);
    if (n > 10)
        parseHex32(e[10], p.reserved2);
}

QStringList firstRunEntries()
{
    return {
        QStringLiteral("Helvetica"),
        QString::asprintf("%f", 18.0),
        NO_PORT,
        QString::asprintf("%f", 4.0),
        QString(),
        QString(),
        PLACEHOLDER_TCP,
        QStringLiteral("/Def/default.def"),
        QStringLiteral("1"),
        QString(),
        QString(),
    };
}

LoadResult load(const QString &path, Preferences &p)
{
    const QFileInfo info(path);
    const bool exists = info.exists();
    // Read by the rule of the files a script names. A named pipe or a device in the file's place is no
    // damaged file to keep and replace: it is told and left as it is, and the program runs with the
    // built-in values (copying it aside would wait for a writer or never end).
    if (exists && !info.isFile()) {
        platform::current().alert(QStringLiteral("Kolvenrast"),
                                  QStringLiteral("The preferences could not be read: %1: %2")
                                      .arg(path, script_file_refusal(path, MAX_SCRIPT_FILE_BYTES)));
        p.fontsize = 18;
        return LoadResult::Refused;
    }
    if (exists) {
        if (const auto bytes = read_script_file(path, MAX_SCRIPT_FILE_BYTES)) {
            if (auto list = plist::readStringArray(*bytes)) {
                apply(*list, p);
                return LoadResult::Read;
            }
        }
    }
    p.fontsize = 18;
    bool kept = false;
    if (exists) {
        // A damaged file may hold settings the user wants back: keep it before the first-run file
        // replaces it.
        const QString bad = path + QStringLiteral(".bad");
        QFile::remove(bad);
        kept = QFile::copy(path, bad);
        if (!kept) {
            platform::current().log(QStringLiteral("preferences: could not keep %1 as %2; left as it is").arg(path, bad));
            return LoadResult::WriteFailed;
        }
    }
    if (!writeAtomically(path, plist::writeStringArray(firstRunEntries())))
        return LoadResult::WriteFailed;
    // The program runs with the values of the file it wrote: a save before the next start (a port or
    // baud choice) then writes them back instead of the built-in ones (baud 9600, no colouring, no
    // default definition file).
    apply(firstRunEntries(), p);
    return exists ? LoadResult::Replaced : LoadResult::FirstRun;
}

bool save(const QString &path, const Preferences &p)
{
    return writeAtomically(path, plist::writeStringArray(entries(p)));
}

} // namespace prefs
