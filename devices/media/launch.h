// LAUNCH: opens a program or document.
#pragma once

#include <QString>

namespace launch {
// Starts the program with the parameter text split into arguments as a command line is (spaces, double
// quotes), or opens a document, folder or address with the desktop's opener. Never through a shell:
// nothing in either text is expanded or run. False when nothing could be started (nothing is reported).
bool ShExecute(const QString &path, const QString &parameters);
} // namespace launch
