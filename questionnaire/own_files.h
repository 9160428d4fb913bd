// The files the questionnaire reads and writes for itself: the first-start file, the raw record with its
// copy and archive, the pictures and the result files. Each is read by the rule of every file read on a
// user's behalf (engine/script_file.h) and written through the engine's checked writer
// (engine/whole_file.h); nothing waits on a pipe or reads a device without end, and a pipe or device in a
// file's place is never replaced. A file that could not be read or written is noted here with its reason,
// and the runner tells every note at the end of the run.
#pragma once

#include <QString>
#include <QStringList>

class QFile;

namespace qdf {

// Opens the file at path for reading by the rule (a regular file, opened without waiting, at most
// maxBytes); false when it cannot. A file that is there but refused (a pipe, a device, a file too large or
// unreadable) is noted "cannot read <path>: <why>"; a missing one is simply absent.
bool open_own_file(QFile &file, const QString &path, qint64 maxBytes);

// Notes a line for the end of the run (a line noted before is not noted again).
void note_file_problem(const QString &line);
// The lines noted since the last call, in order.
QStringList take_file_problems();

} // namespace qdf
