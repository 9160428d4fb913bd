// Files a script names and the engine or a subsystem reads on its behalf: include files, chained scripts,
// help texts, text files, string tables, arrays, the variable store, workbooks, archives, recordings and
// sounds. One rule for all of them, so no script can make the workbench read without end or wait for
// ever: the file is opened without blocking (opening a named pipe would wait for a writer), only a
// regular file is read (a device such as /dev/zero never ends), and it may hold no more than its reader
// can take. A refusal is the reading statement's own file error. The workbench reads its own files (a
// document, the autostart files, the start menu, the preferences) by the same rule and tells the reason.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <optional>

class QFile;

// Size bounds of the readers: scripts and help texts; texts read whole (text files, string tables, the
// variable store); numbers read whole into an array (an array holds at most 2^27 elements, two bytes
// each in a 16-bit file); files a reader streams through or copies (recordings, sounds, archives).
constexpr qint64 MAX_SCRIPT_FILE_BYTES = 16 * 1024 * 1024;
constexpr qint64 MAX_TEXT_FILE_BYTES = 64 * 1024 * 1024;
constexpr qint64 MAX_DATA_FILE_BYTES = qint64(256) * 1024 * 1024;
constexpr qint64 MAX_STREAMED_FILE_BYTES = INT64_MAX;

// Opens the file at path for reading by the rule above; false (file left closed) when it is missing, not
// a regular file, unreadable or larger than maxBytes. The file keeps path as its name.
bool open_script_file(QFile &file, const QString &path, qint64 maxBytes);
// The same for readers that want a C stream; nullptr on a refusal. The caller closes it.
std::FILE *open_script_stream(const QString &path, qint64 maxBytes);
// Whether the file at path would be opened by the rule (for readers that open by name themselves).
bool script_file_readable(const QString &path, qint64 maxBytes);

// The bytes of the file at path; nothing on a refusal, or when it grew beyond maxBytes while read. On
// nothing, why (when given) receives the reason: the system's own for a file that cannot be opened or
// read, "not a regular file", or "larger than N bytes".
std::optional<QByteArray> read_script_file(const QString &path, qint64 maxBytes = MAX_SCRIPT_FILE_BYTES,
                                           QString *why = nullptr);
// Why the rule refuses the file at path, in the words above; empty when it would be read.
QString script_file_refusal(const QString &path, qint64 maxBytes);
