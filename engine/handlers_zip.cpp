// The archive statements: ZIPN, ZIPA and ZIPC write a zip archive, UZIPN, UZIPA and UZIPC read one, with
// an optional password for the traditional zip encryption (through minizip and zlib). No archive
// statement ends the run, except for a password the archive layer cannot take; failures go to the print
// window as one line each. Passwords are never printed or logged.
#include "engine/convert.h"
#include "engine/handlers.h"
#include "engine/script_file.h"
#include "platform/Platform.h"
#include "engine/textcodec.h"
#include "engine/whole_file.h"
#include "engine/zip_crypto.h"
#include "engine/zip_library.h"
#include "platform/module.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

uint64_t zip_extract_limit = uint64_t(4) << 30;

namespace {

// The archive library, loaded when a statement first makes an archive handle; nullptr when its module
// cannot be loaded (alerted once), and the archive then cannot be made or opened.
const ZipLibrary *zip_library()
{
    return module::get<ZipLibrary>("zip");
}

// The library for every call made with a handle: a handle exists only once the library is loaded.
const ZipLibrary &zl()
{
    return *module::if_loaded<ZipLibrary>("zip");
}

constexpr size_t READ_BLOCK = 4096;        // the block size of extraction
constexpr qint64 ADD_BLOCK = 1 << 20;      // files are added in blocks of this size
// With a password a file is held whole, with its deflated copy, while it is added: no larger one is read.
constexpr qint64 ENCRYPTED_ADD_MAX = qint64(1) << 30;
constexpr uLong UTF8_NAME_FLAG = 1u << 11; // general-purpose bit 11: the entry name is UTF-8

// The open archive of the run: a writing handle, a reading handle or neither (an archive that could not be
// created or opened), and the password of the statement that opened it.
//
// An archive being written is built under a work name beside its destination and put in the
// destination's place only when it is finished (ZIPC, the next ZIPN or UZIPN, the run's end), so that a
// file already there stays whole until the new archive is: a run that ends in an error, or a disk that
// fills, never leaves an emptied or broken archive under the name.
struct ScriptArchive {
    zipFile writer = nullptr;
    unzFile reader = nullptr;
    QByteArray password;
    QString target;         // where the archive being written goes
    WorkFile work;          // where it is being built
    int entries = 0;        // entries added
    QString write_failure;  // why an entry could not be written; the archive is then not put in place

    ~ScriptArchive()
    {
        if (writer)
            zl().zipClose(writer, nullptr);
        work.discard();
        if (reader)
            zl().unzClose(reader);
    }
};

std::unique_ptr<ScriptArchive> archive;

void report(TCL_EXECUTE &ex, const QString &line) { ex.Print(line + QLatin1Char('\n')); }

// The system's words for the failure of a call that set errno, or a plain text when it did not.
QString system_reason(int error)
{
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("the file cannot be written");
}

// Finishes the archive being written and puts it in place; false with the reason when it could not be,
// the file at the destination then left as it was. At the run's end (at_end) an archive to which
// nothing was added is dropped rather than put over a file: the run stopped before it wrote anything.
bool finish_archive(ScriptArchive &a, bool at_end, QString &reason)
{
    if (!a.writer)
        return true;
    errno = 0;
    const bool closed = zl().zipClose(a.writer, nullptr) == ZIP_OK;
    const int close_error = errno;
    a.writer = nullptr;
    if (at_end && a.entries == 0)
        return true; // the destructor removes the work file
    if (!a.write_failure.isEmpty()) {
        reason = a.write_failure;
        return false;
    }
    if (!closed) {
        reason = system_reason(close_error);
        return false;
    }
    if (!a.work.putInPlace()) {
        reason = a.work.failure();
        return false;
    }
    return true;
}

// Finishes and releases the open archive, reporting an archive that could not be written.
void release_archive(TCL_EXECUTE *ex, const char *statement, bool at_end)
{
    if (!archive)
        return;
    QString reason;
    if (!finish_archive(*archive, at_end, reason) && ex)
        report(*ex, QStringLiteral("%1: the archive %2 was not written: %3; the file there is left as it was")
                        .arg(QLatin1String(statement), archive->target, reason));
    archive.reset();
}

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
    release_archive(&ex, "ZIPN", false); // an archive still open is finished first
    archive = std::make_unique<ScriptArchive>();
    archive->password = password;
    const QString named = ex.ConstructPath(name);
    // A link at the name keeps pointing where it did: the archive it names is the one replaced. A folder, a
    // device or a pipe is never replaced, and an archive cannot be written into one in place (its writer
    // goes back to finish what it wrote); nor is a file this user may not write.
    QString refusal;
    const QString path = replaceable_target(named, &refusal);
    archive->target = path;
    if (path.isEmpty()) {
        report(ex, QStringLiteral("ZIPN: cannot create the archive ") + named + QStringLiteral(": ") + refusal);
        return;
    }
    const bool made = archive->work.create(path);
    if (made)
        if (const ZipLibrary *z = zip_library())
            archive->writer = z->zipOpen64(QFile::encodeName(archive->work.path()).constData(), APPEND_STATUS_CREATE);
    if (!archive->writer)
        report(ex, QStringLiteral("ZIPN: cannot create the archive ") + path + QStringLiteral(": ") +
                       (made ? system_reason(errno) : archive->work.failure()));
}

// Opens a new entry; raw: the caller writes the stored bytes itself (flag bit 0 marks them encrypted).
bool open_entry(zipFile zf, const QByteArray &entry, const QFileInfo &info, bool readable, bool raw, bool zip64)
{
    zip_fileinfo zi{};
    zi.tmz_date = readable ? entry_time(info) : tm_zip{};
    const uLong flags = UTF8_NAME_FLAG | (raw ? 1u : 0u);
    return zl().zipOpenNewFileInZip4_64(zf, entry.constData(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, raw ? 1 : 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                   nullptr, 0, 0, flags, zip64 ? 1 : 0) == ZIP_OK;
}

// Without a password the file's bytes go to minizip in blocks. With one, the whole file is read, its
// CRC-32 computed, deflated and encrypted here and stored raw behind the 12-byte encryption header.
bool add_file(zipFile zf, const QString &path, const QByteArray &entry, const QByteArray &password, bool &readable)
{
    QFile file;
    readable = open_script_file(file, path, password.isEmpty() ? MAX_STREAMED_FILE_BYTES : ENCRYPTED_ADD_MAX);
    const QFileInfo info(path);
    const bool zip64 = readable && file.size() >= 0xFFFFFFFFLL;
    if (!password.isEmpty()) {
        QByteArray data = readable ? file.readAll() : QByteArray();
        if (readable && file.error() != QFileDevice::NoError) {
            readable = false;
            data.clear();
        }
        const uLong crc = crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()),
                                  z_size_t(data.size()));
        bool deflated = false;
        QByteArray stored = zip_deflate_raw(data, deflated);
        if (!deflated)
            return false;
        ZipCipher cipher(password);
        const QByteArray header = zip_encryption_header(cipher, uint32_t(crc));
        cipher.encrypt(stored.data(), stored.size());
        if (!open_entry(zf, entry, info, readable, true, zip64))
            return false;
        bool ok = zl().zipWriteInFileInZip(zf, header.constData(), unsigned(header.size())) == ZIP_OK;
        for (qsizetype at = 0; ok && at < stored.size(); at += ADD_BLOCK) {
            const qsizetype n = std::min<qsizetype>(ADD_BLOCK, stored.size() - at);
            ok = zl().zipWriteInFileInZip(zf, stored.constData() + at, unsigned(n)) == ZIP_OK;
        }
        return zl().zipCloseFileInZipRaw64(zf, ZPOS64_T(data.size()), crc) == ZIP_OK && ok;
    }
    if (!open_entry(zf, entry, info, readable, false, zip64))
        return false;
    bool ok = true;
    while (readable && ok && !file.atEnd()) {
        const QByteArray block = file.read(ADD_BLOCK);
        if (block.isEmpty())
            break;
        ok = zl().zipWriteInFileInZip(zf, block.constData(), unsigned(block.size())) == ZIP_OK;
    }
    return zl().zipCloseFileInZip(zf) == ZIP_OK && ok;
}

// The archive a script names is opened by the rule of every file it names (a regular file, opened
// without blocking); minizip reads it through the C stream this gives.
voidpf ZCALLBACK open_archive_to_read(voidpf, const void *filename, int mode)
{
    if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    return open_script_stream(QFile::decodeName(static_cast<const char *>(filename)), MAX_STREAMED_FILE_BYTES);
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
    errno = 0;
    ++archive->entries;
    if (!add_file(archive->writer, path, entry.toUtf8(), archive->password, readable)) {
        // The archive itself could not take the entry (a full disk): it is broken, and is not put in
        // place when it is finished.
        if (archive->write_failure.isEmpty())
            archive->write_failure = system_reason(errno);
        report(ex, QStringLiteral("ZIPA: cannot add ") + entry + QStringLiteral(": ") + archive->write_failure);
    } else if (!readable) {
        report(ex, QStringLiteral("ZIPA: cannot read ") + path + QStringLiteral(", added as an empty entry"));
    }
}

void h_zipc(TCL_EXECUTE &ex, PC_P &)
{
    release_archive(&ex, "ZIPC", false);
}

// Whether the archive's end record (and its comment) lies whole inside the file. An archive cut inside
// it may still open, with a directory read from bytes that are not there, and then extract nothing.
bool end_record_whole(const QString &path)
{
    constexpr qint64 END_RECORD = 22;
    constexpr qint64 MAX_COMMENT = 0xFFFF;
    QFile f;
    if (!open_script_file(f, path, MAX_STREAMED_FILE_BYTES))
        return false;
    const qint64 size = f.size();
    const qint64 from = std::max<qint64>(0, size - END_RECORD - MAX_COMMENT);
    if (!f.seek(from))
        return false;
    const QByteArray tail = f.read(size - from);
    // The last signature whose record is whole and whose comment ends exactly at the end of the file.
    for (qsizetype at = tail.lastIndexOf("PK\x05\x06"); at >= 0; at = at > 0 ? tail.lastIndexOf("PK\x05\x06", at - 1) : -1) {
        if (at + END_RECORD > tail.size())
            continue;
        const auto comment = qsizetype(uint8_t(tail[at + 20]) | uint8_t(tail[at + 21]) << 8);
        if (at + END_RECORD + comment == tail.size())
            return true;
    }
    return false;
}

void h_uzipn(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const QString pass = ex.getstr(ic);
    QByteArray password;
    if (ex.rterror || !ascii_password(ex, pass, password))
        return;
    release_archive(&ex, "UZIPN", false);
    archive = std::make_unique<ScriptArchive>();
    archive->password = password;
    const QString path = ex.ConstructPath(name);
    if (QFileInfo(path).isFile() && !end_record_whole(path)) {
        report(ex, QStringLiteral("UZIPN: cannot open the archive ") + path +
                       QStringLiteral(": it is cut short (its end record is not whole)"));
        return;
    }
    if (const ZipLibrary *z = zip_library()) {
        zlib_filefunc64_def files{};
        z->fill_fopen64_filefunc(&files);
        files.zopen64_file = open_archive_to_read;
        archive->reader = z->unzOpen2_64(QFile::encodeName(path).constData(), &files);
    }
    if (!archive->reader) {
        report(ex, QStringLiteral("UZIPN: cannot open the archive ") + path);
        return;
    }
    unz_global_info64 gi{};
    if (zl().unzGetGlobalInfo64(archive->reader, &gi) == UNZ_OK)
        platform::current().log(QStringLiteral("%1 entries in the zip file").arg(qulonglong(gi.number_entry)));
}

void h_uzipc(TCL_EXECUTE &ex, PC_P &) { release_archive(&ex, "UZIPC", false); }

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

// Why the entry's target (relative) may not be made below root, or nothing when it may: nothing that
// already lies on the way from root to the target (its folders and the target itself) is a symbolic link
// ("outside the folder": it would carry the entry, or a folder made for it, elsewhere) or, on the way,
// something other than a folder, and no name on the way is too long for the file system. Checked before
// anything is created, so that a link left in the folder never carries a folder or a file elsewhere.
QString why_not_inside(const QString &root, const QString &relative)
{
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = root;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        path += QLatin1Char('/') + parts[i];
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            if (errno != ENOENT)
                return system_reason(errno);
            // Nothing further exists yet: all of it will be made here, with names the folder takes.
            const long limit = ::pathconf(QFile::encodeName(root).constData(), _PC_NAME_MAX);
            for (qsizetype j = i; j < parts.size(); ++j)
                if (QFile::encodeName(parts[j]).size() > (limit > 0 ? limit : NAME_MAX))
                    return system_reason(ENAMETOOLONG);
            return QString();
        }
        if (S_ISLNK(st.st_mode))
            return QStringLiteral("outside the folder");
        if (i + 1 < parts.size() && !S_ISDIR(st.st_mode))
            return parts.mid(0, i + 1).join(QLatin1Char('/')) + QStringLiteral(" is not a folder");
    }
    return QString();
}

// Space the extraction must leave free on the disk: a twentieth of it, at most 64 MiB, so that a large
// archive never fills the disk the system and the recordings live on.
constexpr uint64_t FREE_MARGIN_CAP = uint64_t(64) << 20;
constexpr uint64_t FREE_MARGIN_SHARE = 20;

// The bytes the archive's entries unpack to, as its directory gives them (the readers never give more
// than that of an entry); false when the directory cannot be read.
bool unpacked_size(unzFile uf, uint64_t &total)
{
    total = 0;
    for (int more = zl().unzGoToFirstFile(uf); more == UNZ_OK; more = zl().unzGoToNextFile(uf)) {
        unz_file_info64 fi{};
        if (zl().unzGetCurrentFileInfo64(uf, &fi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        total += std::min<uint64_t>(fi.uncompressed_size, UINT64_MAX - total);
    }
    return true;
}

enum class Extracted { Done, Skipped, Failed, WriteFailed, LimitReached };

// The plain bytes of the current entry: minizip inflates unencrypted entries and checks their CRC;
// encrypted ones are read raw, decrypted with our cipher, inflated with zlib and checked here.
class EntryReader {
public:
    EntryReader(unzFile uf, const unz_file_info64 &fi) : uf_(uf), fi_(fi) {}
    ~EntryReader()
    {
        if (inflating_)
            inflateEnd(&zs_);
        zl().unzCloseCurrentFile(uf_);
    }
    EntryReader(const EntryReader &) = delete;
    EntryReader &operator=(const EntryReader &) = delete;

    // Opens the entry; false when it cannot be opened (ends the extraction).
    bool open(const QByteArray &password)
    {
        if (!(fi_.flag & 1))
            return zl().unzOpenCurrentFile(uf_) == UNZ_OK;
        int method = 0, level = 0;
        if (zl().unzOpenCurrentFile2(uf_, &method, &level, 1) != UNZ_OK)
            return false;
        encrypted_ = true;
        method_ = method;
        cipher_.emplace(password);
        // Without a password, with a method we do not know or a header that does not decrypt to the
        // check byte, every read fails: the entry is damaged or the password is wrong.
        char header[12];
        broken_ = password.isEmpty() || (method != 0 && method != Z_DEFLATED) || !readRaw(header, 12);
        if (!broken_) {
            cipher_->decrypt(header, 12);
            const uint8_t check = (fi_.flag & 8) ? uint8_t(fi_.dosDate >> 8) : uint8_t(fi_.crc >> 24);
            broken_ = uint8_t(header[11]) != check;
        }
        if (!broken_ && method_ == Z_DEFLATED)
            broken_ = !(inflating_ = inflateInit2(&zs_, -MAX_WBITS) == Z_OK);
        return true;
    }

    // Up to len bytes of plain data; 0 at the end, -1 on damaged data or a wrong password.
    int read(char *buf, int len)
    {
        if (!encrypted_)
            return zl().unzReadCurrentFile(uf_, buf, unsigned(len));
        if (broken_)
            return -1;
        if (method_ == 0) {
            const int n = zl().unzReadCurrentFile(uf_, buf, unsigned(len));
            if (n > 0) {
                cipher_->decrypt(buf, n);
                count(buf, n);
            }
            return total_ > fi_.uncompressed_size ? -1 : n;
        }
        zs_.next_out = reinterpret_cast<Bytef *>(buf);
        zs_.avail_out = uInt(len);
        while (!ended_ && zs_.avail_out == uInt(len)) {
            if (zs_.avail_in == 0) {
                const int n = zl().unzReadCurrentFile(uf_, in_, sizeof in_);
                if (n <= 0)
                    return -1; // the stored data ends before the deflate stream does
                cipher_->decrypt(in_, n);
                zs_.next_in = reinterpret_cast<Bytef *>(in_);
                zs_.avail_in = uInt(n);
            }
            const int rc = inflate(&zs_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
                ended_ = true;
            else if (rc != Z_OK)
                return -1;
        }
        const int n = len - int(zs_.avail_out);
        count(buf, n);
        // Never more than the directory declares: an entry that inflates beyond it is damaged.
        return total_ > fi_.uncompressed_size ? -1 : n;
    }

    // After the last read: true when the data is whole (minizip's CRC check, or ours).
    bool finish()
    {
        if (!encrypted_)
            return zl().unzCloseCurrentFile(uf_) == UNZ_OK;
        return !broken_ && (method_ == 0 || ended_) && crc_ == fi_.crc && total_ == fi_.uncompressed_size;
    }

private:
    bool readRaw(char *buf, int len)
    {
        int got = 0;
        while (got < len) {
            const int n = zl().unzReadCurrentFile(uf_, buf + got, unsigned(len - got));
            if (n <= 0)
                return false;
            got += n;
        }
        return true;
    }
    void count(const char *buf, int n)
    {
        crc_ = crc32(crc_, reinterpret_cast<const Bytef *>(buf), uInt(n));
        total_ += uint64_t(n);
    }

    unzFile uf_;
    const unz_file_info64 &fi_;
    bool encrypted_ = false;
    bool broken_ = false;
    bool inflating_ = false;
    bool ended_ = false;
    int method_ = 0;
    std::optional<ZipCipher> cipher_;
    z_stream zs_{};
    char in_[READ_BLOCK];
    uLong crc_ = crc32(0L, Z_NULL, 0);
    uint64_t total_ = 0;
};

// Writes the current entry's data to target through a work file handed over to batch, so that a failed or
// cut-off extraction never leaves a half-written file (nor destroys the file it was to replace).
Extracted write_entry(EntryReader &entry, const QString &target, const unz_file_info64 &fi, WholeFileBatch &batch,
                      uint64_t &total, QString &reason)
{
    WholeFile out(target, batch);
    if (!out.open(QIODevice::WriteOnly)) {
        reason = out.errorString();
        return Extracted::Skipped;
    }
    char buf[READ_BLOCK];
    for (;;) {
        const int n = entry.read(buf, sizeof buf);
        if (n < 0)
            return Extracted::Failed;
        if (n == 0)
            break;
        total += uint64_t(n);
        if (total > zip_extract_limit)
            return Extracted::LimitReached;
        if (out.write(buf, n) != n) {
            reason = out.errorString();
            return Extracted::WriteFailed;
        }
    }
    // A wrong password or damaged data fails the CRC check here; a disk that filled up, the hand-over.
    if (!entry.finish())
        return Extracted::Failed;
    const tm_unz &t = fi.tmu_date;
    out.setModificationTime(QDateTime(QDate(int(t.tm_year), int(t.tm_mon) + 1, int(t.tm_mday)),
                                      QTime(int(t.tm_hour), int(t.tm_min), int(t.tm_sec))));
    if (!batch.handOver(out)) {
        reason = out.errorString();
        return Extracted::WriteFailed;
    }
    return Extracted::Done;
}

// Whether a file extracted earlier waits in batch to be put at the target (or at one of the folders on
// its way, which the entry needs as a folder): then what waits goes in place first, so that the entries
// meet each other as they come in the archive.
void put_earlier_entries_first(WholeFileBatch &batch, const QString &root, const QString &relative)
{
    QString path = root;
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        if (batch.waiting(path)) {
            batch.finish();
            return;
        }
    }
}

// Extracts every entry of the open archive below root into batch, telling each failure; returns when
// the archive ends or a failure ends the extraction.
void extract_entries(TCL_EXECUTE &ex, unzFile uf, const QString &root, double overwrite, WholeFileBatch &batch)
{
    uint64_t total = 0;
    for (int more = zl().unzGoToFirstFile(uf); more == UNZ_OK; more = zl().unzGoToNextFile(uf)) {
        unz_file_info64 fi{};
        if (zl().unzGetCurrentFileInfo64(uf, &fi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            report(ex, QStringLiteral("UZIPA: an entry cannot be read; extraction ends"));
            return;
        }
        EntryReader entry(uf, fi);
        if (!entry.open(archive->password)) {
            report(ex, QStringLiteral("UZIPA: an entry cannot be opened; extraction ends"));
            return;
        }
        QByteArray raw(qsizetype(fi.size_filename), '\0');
        zl().unzGetCurrentFileInfo64(uf, &fi, raw.data(), uLong(raw.size()), nullptr, 0, nullptr, 0);
        const QString name = (fi.flag & UTF8_NAME_FLAG) ? QString::fromUtf8(raw) : textcodec::decodeCp437(raw);
        const QString relative = safe_relative_name(name);
        if (relative.isEmpty() || relative == QLatin1String("/")) {
            report(ex, QStringLiteral("UZIPA: skipped the entry ") + name + QStringLiteral(" (outside the folder)"));
            continue;
        }
        const QString target = root + QLatin1Char('/') + relative;
        const bool isFolder = relative.endsWith(QLatin1Char('/'));
        put_earlier_entries_first(batch, root, relative);
        // A link already lying in the folder must not carry the entry, or a folder made for it, elsewhere.
        const QString refusal = why_not_inside(root, relative);
        if (!refusal.isEmpty()) {
            report(ex, QStringLiteral("UZIPA: skipped the entry ") + name + QStringLiteral(" (") + refusal +
                           QLatin1Char(')'));
            continue;
        }
        QDir().mkpath(isFolder ? target : QFileInfo(target).absolutePath());
        if (isFolder || (QFileInfo::exists(target) && overwrite == 0))
            continue;
        QString reason;
        switch (write_entry(entry, target, fi, batch, total, reason)) {
        case Extracted::Done:
            break;
        case Extracted::Skipped:
            report(ex, QStringLiteral("UZIPA: cannot write ") + target + QStringLiteral(": ") + reason);
            break;
        case Extracted::Failed:
            report(ex, QStringLiteral("UZIPA: the entry ") + name + QStringLiteral(" is damaged or the password is wrong"));
            break;
        case Extracted::WriteFailed:
            // A full disk says so ("No space left on device"): the archive is not at fault.
            report(ex, QStringLiteral("UZIPA: cannot write ") + target + QStringLiteral(": ") + reason +
                           QStringLiteral("; extraction ends"));
            return;
        case Extracted::LimitReached:
            report(ex, QStringLiteral("UZIPA: the archive unpacks to more than %1 MB; extraction ends")
                           .arg(zip_extract_limit >> 20));
            return;
        }
    }
}

// UZIPA folder, overwrite: every entry below the folder. Entries whose names would leave the folder are
// skipped; overwrite 0 keeps files that exist; an archive that would leave less than a safe margin of
// the disk free is not extracted at all, and the bytes extracted by one statement are capped besides.
// The extracted files are synced to the disk together at the end (or before an entry that meets one of
// them), not one by one, which made a large stimulus set take many times as long as unzip; each is
// still put in place only once it is whole and durable, and those extracted before a failure that ends
// the extraction are put in place too.
void h_uzipa(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString folder = ex.getstr(ic);
    const double overwrite = ex.getnum(ic);
    if (ex.rterror || !archive || !archive->reader)
        return;
    unzFile uf = archive->reader;
    // An empty folder is the working folder (the script's home while it runs), as for any other relative
    // name: the entries land there, never at the file-system root.
    QString root = ex.ConstructPath(folder);
    if (root.isEmpty())
        root = QStringLiteral(".");
    uint64_t unpacked = 0;
    if (!unpacked_size(uf, unpacked)) {
        report(ex, QStringLiteral("UZIPA: the archive's directory is damaged; nothing was extracted"));
        return;
    }
    QDir().mkpath(root);
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(root).constData(), &vfs) == 0) {
        const uint64_t free_bytes = uint64_t(vfs.f_bavail) * vfs.f_frsize;
        const uint64_t margin = std::min(FREE_MARGIN_CAP, uint64_t(vfs.f_blocks) * vfs.f_frsize / FREE_MARGIN_SHARE);
        if (unpacked > free_bytes || free_bytes - unpacked < margin) {
            report(ex, QStringLiteral("UZIPA: disk full: the archive unpacks to %1 bytes, %2 bytes are free and %3 "
                                      "must stay free; nothing was extracted")
                           .arg(unpacked)
                           .arg(free_bytes)
                           .arg(margin));
            return;
        }
    }
    WholeFileBatch batch([&ex](const QString &path, const QString &reason) {
        report(ex, QStringLiteral("UZIPA: cannot write ") + path + QStringLiteral(": ") + reason);
    });
    extract_entries(ex, uf, root, overwrite, batch);
    batch.finish();
}

} // namespace

void close_script_archive(TCL_EXECUTE *ex) { release_archive(ex, "ZIPN", true); }

void register_zip_handlers(HandlerTable &t)
{
    t[I_ZIPN] = h_zipn;
    t[I_ZIPA] = h_zipa;
    t[I_ZIPC] = h_zipc;
    t[I_UZIPN] = h_uzipn;
    t[I_UZIPA] = h_uzipa;
    t[I_UZIPC] = h_uzipc;
}
