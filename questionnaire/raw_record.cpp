#include "questionnaire/raw_record.h"

#include "questionnaire/qdf_config.h"
#include "engine/whole_file.h"

#include <QDir>
#include <QFile>

namespace qdf {

bool RawRecord::create(const QString &folder)
{
    if (file.isOpen())
        file.close();
    line.clear();
    open = true;
    file.setFileName(QDir(folder).filePath(QStringLiteral("coutput.txt")));
    return file.open(QIODevice::ReadWrite | QIODevice::Truncate);
}

void RawRecord::append(const QByteArray &field)
{
    if (!open)
        return;
    line += field;
    if (file.isOpen()) {
        file.write(field);
        file.flush();
    }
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
    if (file.isOpen()) {
        file.flush();
        file.resize(len);
        file.seek(len);
    }
}

QString RawRecord::copyName(const QString &userId)
{
    return QStringLiteral("routput_") + safe_file_id(userId) + QStringLiteral(".txt");
}

QString RawRecord::archiveName(const QString &userId)
{
    return QStringLiteral("rarchive_") + safe_file_id(userId) + QStringLiteral(".txt");
}

bool RawRecord::finish(const QString &homeFolder, const QString &userId, bool *copied)
{
    if (!open)
        return false;
    append("\n");
    file.close();
    open = false;
    const QDir home(homeFolder);
    // The copy holds the line of this run, at most the runner's buffer; the archive keeps every run.
    WholeFile copy(home.filePath(copyName(userId)));
    const QByteArray kept = line.left(QDF_DATA);
    bool ok = copy.open(QIODevice::WriteOnly) && copy.write(kept) == kept.size() && copy.commit();
    if (copied)
        *copied = ok;
    QFile archive(home.filePath(archiveName(userId)));
    if (archive.open(QIODevice::WriteOnly | QIODevice::Append)) {
        // A run that does not fit is cut back off the archive rather than left half in it.
        const qint64 before = archive.size();
        const bool appended = archive.write(line) == line.size() && archive.flush();
        if (!appended)
            archive.resize(before);
        ok = appended && ok;
    } else {
        ok = false;
    }
    return ok;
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
