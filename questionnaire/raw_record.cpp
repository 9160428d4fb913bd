#include "questionnaire/raw_record.h"

#include "questionnaire/qdf_config.h"
#include "engine/whole_file.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace qdf {

namespace {

// Opens the file at path (a symbolic link followed) where it is, for a record that grows as the run goes
// and is cut back on a failure: only a regular file, or a new one, is so written; a pipe, a device or a
// folder in its place is left alone and named as such. Opened without waiting, every write checked.
// When made is given, it names the file when this call made it (it was not there before), else stays
// empty.
bool open_record_file(QFile &file, const QString &path, int flags, QString &reason, QByteArray *made = nullptr)
{
    const QString target = replaceable_target(path, &reason);
    if (target.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(target);
    int fd = -1;
    if (made) {
        // Made anew only when nothing is there, so that this run knows the file is its own.
        fd = open_for_writing(name, O_CREAT | O_EXCL | flags);
        if (fd >= 0)
            *made = name;
        else if (errno == EEXIST)
            fd = open_for_writing(name, flags);
    } else {
        fd = open_for_writing(name, O_CREAT | flags);
    }
    if (fd < 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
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
    return open_record_file(file, path, O_TRUNC, failure);
}

void RawRecord::fail(const QString &reason)
{
    if (failure.isEmpty())
        failure = reason;
    file.close();
}

void RawRecord::append(const QByteArray &field)
{
    if (!open)
        return;
    line += field;
    if (file.isOpen() && !write_whole(file, field))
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
    if (file.isOpen() && !(file.resize(len) && file.seek(len)))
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
        // A run that does not fit is cut back off the archive rather than left half in it; an archive
        // this run made is not left behind empty.
        const qint64 before = archive.size();
        if (!write_whole(archive, line)) {
            reason = archive.errorString();
            if (!made.isEmpty())
                ::unlink(made.constData());
            else
                archive.resize(before);
            unwritten << archivePath + QStringLiteral(": ") + reason;
        }
    } else {
        unwritten << archivePath + QStringLiteral(": ") + reason;
    }
}

QString safe_file_id(const QString &id)
{
    QString out;
    for (QChar c : id) {
        const char16_t u = c.unicode();
        const bool safe = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                          u == '_' || (u == '.' && !out.isEmpty());
        out += safe ? c : QChar(u'_');
    }
    return out.isEmpty() ? QStringLiteral("default") : out;
}

} // namespace qdf
