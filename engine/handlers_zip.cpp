// The archive statements: ZIPN, ZIPA and ZIPC write a zip archive, UZIPN, UZIPA and UZIPC read one, with
// an optional password for the traditional zip encryption (through minizip and zlib). No archive
// statement ends the run, except for a password the archive layer cannot take; failures go to the print
// window as one line each. Passwords are never printed or logged.
#include "engine/convert.h"
#include "engine/handlers.h"
#include "platform/Platform.h"
#include "platform/textcodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <memory>

uint64_t zip_extract_limit = uint64_t(4) << 30;

namespace {

constexpr size_t READ_BLOCK = 4096;        // the block size of extraction
constexpr qint64 ADD_BLOCK = 1 << 20;      // files are added in blocks of this size
constexpr uLong UTF8_NAME_FLAG = 1u << 11; // general-purpose bit 11: the entry name is UTF-8

// The open archive of the run: a writing handle, a reading handle or neither (an archive that could not be
// created or opened), and the password of the statement that opened it.
struct ScriptArchive {
    zipFile writer = nullptr;
    unzFile reader = nullptr;
    QByteArray password;

    ~ScriptArchive()
    {
        // An archive still being written gets its central directory, so it is never left unreadable.
        if (writer)
            zipClose(writer, nullptr);
        if (reader)
            unzClose(reader);
    }
};

std::unique_ptr<ScriptArchive> archive;

void report(TCL_EXECUTE &ex, const QString &line) { ex.Print(line + QLatin1Char('\n')); }

// The password operand: ASCII only, since the traditional encryption works on bytes and any other
// character has no agreed encoding; false (RT_PARAM_ERROR) for anything else.
bool ascii_password(TCL_EXECUTE &ex, const QString &text, QByteArray &password)
{
    for (QChar c : text)
        if (c.unicode() > 0x7F) {
            ex.fail(RT_PARAM_ERROR);
            return false;
        }
    password = text.toLatin1();
    return true;
}

// A date and time for the entry from the file's modification time in the local calendar.
tm_zip entry_time(const QFileInfo &info)
{
    tm_zip t{};
    const QDateTime when = info.lastModified();
    if (!when.isValid())
        return t;
    const QDate d = when.date();
    const QTime h = when.time();
    t.tm_sec = uInt(h.second());
    t.tm_min = uInt(h.minute());
    t.tm_hour = uInt(h.hour());
    t.tm_mday = uInt(d.day());
    t.tm_mon = uInt(d.month() - 1);
    t.tm_year = uInt(d.year());
    return t;
}

void h_zipn(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const QString pass = ex.getstr(ic);
    QByteArray password;
    if (ex.rterror || !ascii_password(ex, pass, password))
        return;
    archive = std::make_unique<ScriptArchive>(); // an archive still open is finished first
    archive->password = password;
    const QString path = ex.ConstructPath(name);
    archive->writer = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!archive->writer)
        report(ex, QStringLiteral("ZIPN: cannot create the archive ") + path);
}

// Adds the file's bytes in blocks; with a password the CRC must be known before the first byte.
bool add_file(zipFile zf, const QString &path, const QByteArray &entry, const QByteArray &password, bool &readable)
{
    QFile file(path);
    readable = file.open(QIODevice::ReadOnly);
    const QFileInfo info(path);
    zip_fileinfo zi{};
    zi.tmz_date = readable ? entry_time(info) : tm_zip{};
    uLong crc = crc32(0L, Z_NULL, 0);
    if (readable && !password.isEmpty()) {
        while (!file.atEnd()) {
            const QByteArray block = file.read(ADD_BLOCK);
            if (block.isEmpty() && file.error() != QFileDevice::NoError) {
                readable = false;
                break;
            }
            crc = crc32(crc, reinterpret_cast<const Bytef *>(block.constData()), uInt(block.size()));
        }
        file.seek(0);
    }
    const int zip64 = readable && file.size() >= 0xFFFFFFFFLL ? 1 : 0;
    if (zipOpenNewFileInZip4_64(zf, entry.constData(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                password.isEmpty() ? nullptr : password.constData(), crc, 0, UTF8_NAME_FLAG,
                                zip64) != ZIP_OK)
        return false;
    bool ok = true;
    while (readable && ok && !file.atEnd()) {
        const QByteArray block = file.read(ADD_BLOCK);
        if (block.isEmpty())
            break;
        ok = zipWriteInFileInZip(zf, block.constData(), unsigned(block.size())) == ZIP_OK;
    }
    return zipCloseFileInZip(zf) == ZIP_OK && ok;
}

// ZIPA file, entry: a file that cannot be read is added as an empty entry under the name.
void h_zipa(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString file = ex.getstr(ic);
    const QString entry = ex.getstr(ic);
    if (ex.rterror || !archive || !archive->writer)
        return;
    const QString path = ex.ConstructPath(file);
    bool readable = false;
    if (!add_file(archive->writer, path, entry.toUtf8(), archive->password, readable))
        report(ex, QStringLiteral("ZIPA: cannot add ") + entry);
    else if (!readable)
        report(ex, QStringLiteral("ZIPA: cannot read ") + path + QStringLiteral(", added as an empty entry"));
}

void h_zipc(TCL_EXECUTE &ex, PC_P &)
{
    if (!archive)
        return;
    if (archive->writer && zipClose(archive->writer, nullptr) != ZIP_OK)
        report(ex, QStringLiteral("ZIPC: the archive could not be finished"));
    archive->writer = nullptr;
    archive.reset();
}

void h_uzipn(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const QString pass = ex.getstr(ic);
    QByteArray password;
    if (ex.rterror || !ascii_password(ex, pass, password))
        return;
    archive = std::make_unique<ScriptArchive>();
    archive->password = password;
    const QString path = ex.ConstructPath(name);
    archive->reader = unzOpen64(QFile::encodeName(path).constData());
    if (!archive->reader) {
        report(ex, QStringLiteral("UZIPN: cannot open the archive ") + path);
        return;
    }
    unz_global_info64 gi{};
    if (unzGetGlobalInfo64(archive->reader, &gi) == UNZ_OK)
        platform::current().log(QStringLiteral("%1 entries in the zip file").arg(qulonglong(gi.number_entry)));
}

void h_uzipc(TCL_EXECUTE &, PC_P &) { archive.reset(); }

// The entry's name as a relative path below the target folder, or an empty text when the name would
// leave it: absolute names, drive letters, ".." components. "\" counts as "/".
QString safe_relative_name(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')) || (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        return QString();
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &p : parts)
        if (p == QLatin1String(".."))
            return QString();
    return parts.join(QLatin1Char('/')) + (name.endsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString());
}

// True when path lies inside root once links are resolved (the folders on the way must exist).
bool inside(const QString &root, const QString &path)
{
    const QString r = QFileInfo(root).canonicalFilePath();
    const QString p = QFileInfo(path).canonicalFilePath();
    return !r.isEmpty() && !p.isEmpty() && (p == r || p.startsWith(r + QLatin1Char('/')));
}

enum class Extracted { Done, Skipped, Failed, LimitReached };

// Writes the current entry's data to target through a temporary file, so that a failed or cut-off
// extraction never leaves a half-written file (nor destroys the file it was to replace).
Extracted write_entry(unzFile uf, const QString &target, const unz_file_info64 &fi, uint64_t &total)
{
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return Extracted::Skipped;
    char buf[READ_BLOCK];
    for (;;) {
        const int n = unzReadCurrentFile(uf, buf, sizeof buf);
        if (n < 0)
            return Extracted::Failed;
        if (n == 0)
            break;
        total += uint64_t(n);
        if (total > zip_extract_limit)
            return Extracted::LimitReached;
        if (out.write(buf, n) != n)
            return Extracted::Failed;
    }
    // The CRC is checked when the entry is closed: a wrong password or damaged data fails here.
    if (unzCloseCurrentFile(uf) != UNZ_OK || !out.commit())
        return Extracted::Failed;
    const tm_unz &t = fi.tmu_date;
    const QDateTime when(QDate(int(t.tm_year), int(t.tm_mon) + 1, int(t.tm_mday)),
                         QTime(int(t.tm_hour), int(t.tm_min), int(t.tm_sec)));
    if (when.isValid()) {
        QFile f(target);
        if (f.open(QIODevice::ReadWrite))
            f.setFileTime(when, QFileDevice::FileModificationTime);
    }
    return Extracted::Done;
}

// UZIPA folder, overwrite: every entry below the folder. Entries whose names would leave the folder are
// skipped; overwrite 0 keeps files that exist; the bytes extracted by one statement are capped, so an
// archive that inflates without end cannot fill the disk.
void h_uzipa(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString folder = ex.getstr(ic);
    const double overwrite = ex.getnum(ic);
    if (ex.rterror || !archive || !archive->reader)
        return;
    unzFile uf = archive->reader;
    const QString root = ex.ConstructPath(folder);
    QDir().mkpath(root);
    uint64_t total = 0;
    for (int more = unzGoToFirstFile(uf); more == UNZ_OK; more = unzGoToNextFile(uf)) {
        const int opened = archive->password.isEmpty()
                               ? unzOpenCurrentFile(uf)
                               : unzOpenCurrentFilePassword(uf, archive->password.constData());
        if (opened != UNZ_OK) {
            report(ex, QStringLiteral("UZIPA: an entry cannot be opened; extraction ends"));
            return;
        }
        unz_file_info64 fi{};
        if (unzGetCurrentFileInfo64(uf, &fi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            unzCloseCurrentFile(uf);
            report(ex, QStringLiteral("UZIPA: an entry cannot be read; extraction ends"));
            return;
        }
        QByteArray raw(qsizetype(fi.size_filename), '\0');
        unzGetCurrentFileInfo64(uf, &fi, raw.data(), uLong(raw.size()), nullptr, 0, nullptr, 0);
        const QString name = (fi.flag & UTF8_NAME_FLAG) ? QString::fromUtf8(raw) : textcodec::decodeCp437(raw);
        const QString relative = safe_relative_name(name);
        if (relative.isEmpty() || relative == QLatin1String("/")) {
            report(ex, QStringLiteral("UZIPA: skipped the entry ") + name + QStringLiteral(" (outside the folder)"));
            unzCloseCurrentFile(uf);
            continue;
        }
        const QString target = root + QLatin1Char('/') + relative;
        const bool isFolder = relative.endsWith(QLatin1Char('/'));
        QDir().mkpath(isFolder ? target : QFileInfo(target).absolutePath());
        // A link already lying in the folder must not carry the entry elsewhere.
        const QString holder = isFolder ? target : QFileInfo(target).absolutePath();
        if (!inside(root, holder) || QFileInfo(target).isSymLink()) {
            report(ex, QStringLiteral("UZIPA: skipped the entry ") + name + QStringLiteral(" (outside the folder)"));
            unzCloseCurrentFile(uf);
            continue;
        }
        if (!isFolder && !(QFileInfo::exists(target) && overwrite == 0)) {
            switch (write_entry(uf, target, fi, total)) {
            case Extracted::Done:
                break;
            case Extracted::Skipped:
                report(ex, QStringLiteral("UZIPA: cannot write ") + target);
                break;
            case Extracted::Failed:
                report(ex, QStringLiteral("UZIPA: the entry ") + name + QStringLiteral(" is damaged or the password is wrong"));
                break;
            case Extracted::LimitReached:
                unzCloseCurrentFile(uf);
                report(ex, QStringLiteral("UZIPA: the archive unpacks to more than %1 MB; extraction ends")
                               .arg(zip_extract_limit >> 20));
                return;
            }
        }
        unzCloseCurrentFile(uf);
    }
}

} // namespace

void close_script_archive() { archive.reset(); }

void register_zip_handlers(HandlerTable &t)
{
    t[I_ZIPN] = h_zipn;
    t[I_ZIPA] = h_zipa;
    t[I_ZIPC] = h_zipc;
    t[I_UZIPN] = h_uzipn;
    t[I_UZIPA] = h_uzipa;
    t[I_UZIPC] = h_uzipc;
}
