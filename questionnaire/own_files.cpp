/*
 * Keeps one list of file problems for the whole process: failed opens and other callers add to it,
 * and taking the notes empties it.
 */
#include "questionnaire/own_files.h"

#include "engine/script_file.h"
#include "platform/command_line.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace qdf {

namespace {
QStringList noted;
}

bool open_own_file(QFile &file, const QString &path, qint64 maxBytes)
{
    if (open_script_file(file, path, maxBytes))
        return true;
    if (QFileInfo::exists(path))
        note_file_problem(
            QStringLiteral("cannot read %1: %2").arg(command_line::shown_path(path), script_file_refusal(path, maxBytes)));
    return false;
}

void note_file_problem(const QString &line)
{
    if (!noted.contains(line))
        noted.append(line);
}

QStringList take_file_problems()
{
    // The list is left empty, so a problem met again later is noted again.
    return std::exchange(noted, QStringList());
}

} // namespace qdf
