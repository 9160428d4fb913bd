#include "questionnaire/raw_record.h"

#include "questionnaire/qdf_config.h"
#include "engine/whole_file.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qdf {

namespace {

// Opens the file at path (a symbolic link followed) where it is, for a record that grows as the run goes
// and is cut back on a failure: only a regular file, or a new one, is so written; a pipe, a device or a
// folder in its place is left alone and named as such. Opened without waiting for a reader, every write
// checked, and under the lock of a write in place (see open_locked_for_writing), which it holds when this
// returns: a file that another program holds is emptied or written only once that program lets go. When
// made is given, it names the file when this call made it (it was not there before), else stays empty.
bool open_record_file(QFile &file, const QString &path, int flags, QString &reason, QByteArray *made = nullptr)
{
    const QString target = replaceable_target(path, &reason);
    if (target.isEmpty())
        return false;
    bool created = false;
    const int fd = open_locked_for_writing(target, O_CREAT | flags, &reason, &created);
    if (fd < 0)
        return false;
    if (made && created)
        *made = QFile::encodeName(target);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    if (flags & O_APPEND)
        mode |= QIODevice::Append;
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        reason = file.errorString();
        return false;
    }
    return true;
}

// Whether the name still leads to the open file fd.
bool named(const QByteArray &name, int fd)
{
    struct stat at {}, open {};
    return ::stat(name.constData(), &at) == 0 && ::fstat(fd, &open) == 0 && at.st_dev == open.st_dev &&
           at.st_ino == open.st_ino;
}

// Writes all of bytes: a short write (a disk that fills) is continued, so a failure is caught with the
// system's words for it.
bool write_whole(QFile &file, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += qsizetype(n);
    }
    return true;
}

} // namespace

bool RawRecord::create(const QString &folder)
{
    if (file.isOpen())
        file.close();
    line.clear();
    failure.clear();
    open = true;
    path = QDir(folder).filePath(QStringLiteral("coutput.txt"));
    if (!open_record_file(file, path, O_TRUNC, failure))
        return false;
    let_go_of_lock(file.handle());
    return true;
}

void RawRecord::fail(const QString &reason)
{
    if (failure.isEmpty())
        failure = reason;
    file.close();
}

bool RawRecord::lockFile()
{
    QString reason;
    if (lock_for_writing_in_place(file.handle(), path, &reason))
        return true;
    fail(reason);
    return false;
}

void RawRecord::append(const QByteArray &field)
{
    if (!open)
        return;
    line += field;
    if (!file.isOpen() || !lockFile())
        return;
    if (write_whole(file, field))
        let_go_of_lock(file.handle());
    else
        fail(file.errorString());
}

void RawRecord::byte(unsigned v)
{
    append(QByteArray::number(v & 0xFF, 16).rightJustified(2, '0') + '\t');
}

void RawRecord::word(unsigned v)
{
    append(QByteArray::number(v & 0xFFFF, 16).rightJustified(4, '0') + '\t');
}

void RawRecord::decimal(double v)
{
    append(QByteArray::number(v, 'f', 2) + '\t');
}

void RawRecord::text(const QString &s)
{
    QByteArray bytes = s.toUtf8();
    for (char &c : bytes)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    append(bytes + '\t');
}

void RawRecord::truncate(uint32_t len)
{
    if (!open || len > uint32_t(line.size()))
        return;
    line.truncate(qsizetype(len));
    if (!file.isOpen() || !lockFile())
        return;
    if (file.resize(len) && file.seek(len))
        let_go_of_lock(file.handle());
    else
        fail(file.errorString());
}

QString RawRecord::copyName(const QString &userId)
{
    return QStringLiteral("routput_") + safe_file_id(userId) + QStringLiteral(".txt");
}

QString RawRecord::archiveName(const QString &userId)
{
    return QStringLiteral("rarchive_") + safe_file_id(userId) + QStringLiteral(".txt");
}

void RawRecord::finish(const QString &homeFolder, const QString &userId, QStringList &unwritten, bool *copied)
{
    if (copied)
        *copied = false;
    if (!open)
        return;
    append("\n");
    if (!failure.isEmpty())
        unwritten << path + QStringLiteral(": ") + failure;
    file.close();
    open = false;
    const QDir home(homeFolder);
    // The copy holds the line of this run, at most the runner's buffer; the archive keeps every run.
    const QString copyPath = home.filePath(copyName(userId));
    QString reason;
    const bool ok = replace_file_with(copyPath, line.left(QDF_DATA), &reason);
    if (!ok)
        unwritten << copyPath + QStringLiteral(": ") + reason;
    if (copied)
        *copied = ok;
    QFile archive;
    const QString archivePath = home.filePath(archiveName(userId));
    QByteArray made;
    if (open_record_file(archive, archivePath, O_APPEND, reason, &made)) {
        // Under the archive's lock, which every run of this family takes to append: the length seen here is
        // the archive's until this run lets go, so a run that does not fit cuts back its own bytes alone,
        // never a line another run appended. An archive this run made is not left behind empty.
        const qint64 before = archive.size();
        if (!write_whole(archive, line)) {
            reason = archive.errorString();
            if (!made.isEmpty() && before == 0 && named(made, archive.handle()))
                ::unlink(made.constData());
            else
                archive.resize(before);
            unwritten << archivePath + QStringLiteral(": ") + reason;
        }
    } else {
        unwritten << archivePath + QStringLiteral(": ") + reason;
    }
}

QString safe_file_id(const QString &id, const QString &empty)
{
    static const char HEX[] = "0123456789ABCDEF";
    QString out;
    out.reserve(id.size());
    for (qsizetype i = 0; i < id.size();) {
        // One code point; a lone surrogate stands for itself.
        char32_t cp = id.at(i).unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(cp) && i + 1 < id.size() && id.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(id.at(i), id.at(i + 1));
            units = 2;
        }
        bool kept = false;
        if (cp < 0x80) {
            kept = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '-' ||
                   cp == '_' || (cp == '.' && i > 0);
        } else if (!QChar::isSurrogate(cp)) {
            // Letters, their marks and digits of every script; never a separator, a control or format
            // character, a symbol or a blank.
            switch (QChar::category(cp)) {
            case QChar::Letter_Uppercase:
            case QChar::Letter_Lowercase:
            case QChar::Letter_Titlecase:
            case QChar::Letter_Modifier:
            case QChar::Letter_Other:
            case QChar::Mark_NonSpacing:
            case QChar::Mark_SpacingCombining:
            case QChar::Mark_Enclosing:
            case QChar::Number_DecimalDigit:
            case QChar::Number_Letter:
            case QChar::Number_Other:
                kept = true;
                break;
            default:
                break;
            }
        }
        if (kept) {
            out += id.mid(i, units);
        } else {
            // "%" and the bytes of the character in UTF-8 (a lone surrogate as its three bytes would be),
            // each as two hexadecimal digits; "%" itself is never kept, so every name reads back as one id.
            unsigned char bytes[4];
            int n = 0;
            if (cp < 0x80) {
                bytes[n++] = static_cast<unsigned char>(cp);
            } else if (cp < 0x800) {
                bytes[n++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
                bytes[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                bytes[n++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
                bytes[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                bytes[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            } else {
                bytes[n++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
                bytes[n++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
                bytes[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                bytes[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            }
            for (int b = 0; b < n; ++b) {
                out += u'%';
                out += QChar(char16_t(HEX[bytes[b] >> 4]));
                out += QChar(char16_t(HEX[bytes[b] & 0xF]));
            }
        }
        i += units;
    }
    return out.isEmpty() ? empty : out;
}

} // namespace qdf
