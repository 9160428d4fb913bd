// The script path rule, the base folders it and the recording statements use, and the file panels.
#pragma once

#include <QString>

// The script base folder of the path rule: emptied at every run start, set by DEFINE PATH.
extern QString globalpath;

// A name beginning with "/" whose first component names a folder existing at the file-system root
// (/home, /tmp, /media, ...) is an absolute path and stands as it is; every path rule of the scripts
// tests this before joining a "/" name to its base folder.
bool is_root_absolute(const QString &t);

// The program folder: the folder of the running program, which "paket" names.
QString program_folder();
