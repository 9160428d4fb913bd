#include "engine/script_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

std::optional<QByteArray> read_script_file(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MAX_SCRIPT_FILE_BYTES)
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Ask for what the file holds (one byte more shows growth since it was looked at): a read of the
    // limit itself would allocate the whole limit for every file.
    QByteArray bytes = f.read(std::min(info.size(), MAX_SCRIPT_FILE_BYTES) + 1);
    if (f.error() != QFileDevice::NoError || bytes.size() > MAX_SCRIPT_FILE_BYTES)
        return std::nullopt;
    return bytes;
}
