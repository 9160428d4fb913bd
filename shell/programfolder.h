// The program folder: the folder of the executable. The preferences, startmenu.txt, the autostart files,
// the help documents and the start-menu scripts lie there.
#pragma once

#include <QString>

namespace programfolder {
// The folder set at start-up (by default the folder of /proc/self/exe).
QString path();
// Sets it; the application calls this once at start-up, tests point it at a temporary folder.
void set(const QString &folder);
// The folder of the running executable, from /proc/self/exe (symbolic links resolved).
QString ofExecutable();
// A file in the program folder.
QString file(const QString &name);
} // namespace programfolder
