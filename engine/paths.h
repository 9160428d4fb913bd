// The script path rule, the base folders it and the recording statements use, and the file panels.
#pragma once

#include <QString>

// The script base folder of the path rule: emptied at every run start, set by DEFINE PATH.
extern QString globalpath;

// A name beginning with "/" whose first component names a folder existing at the file-system root
// (/home, /tmp, /media, ...) is an absolute path: DEFINE PATH takes such a name as it stands. The script
// path rule works on text only and never asks (a base folder set, "/" names lie below it).
bool is_root_absolute(const QString &t);

// The include path rule: "paket" names lie in the program folder, other names in the home path; "/" names
// below that folder (an absolute path of this machine only when the home path has no such file), "../"
// names in its parent folder; any other name is read as written (after "paket": in the program folder).
// The compiler and the editor's colouring both resolve include names through it.
QString ConstructIncludePath(const QString &name, const QString &homepath);
// Reads an include file as UTF-8 with its line ends made line feeds; false when it is not a regular file,
// is too large for any script, or is not valid UTF-8.
bool read_include_text(const QString &path, QString &text);
// The program folder: the folder of the running program, which "paket" names.
QString program_folder();
