// Files a script names and the engine or the shell reads whole: include files, chained scripts, help
// texts. One rule for all of them, so no script can make the workbench read without end or wait for ever.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Only regular files are read, up to a size no script reaches: a device such as /dev/zero would grow
// memory without bound, and opening a named pipe blocks until a writer comes.
constexpr qint64 MAX_SCRIPT_FILE_BYTES = 16 * 1024 * 1024;

// The bytes of the file at path; nothing when it is not a regular file, cannot be read or holds more
// than MAX_SCRIPT_FILE_BYTES.
std::optional<QByteArray> read_script_file(const QString &path);
