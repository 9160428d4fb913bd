// How the headless tools report on the console: the print window's text on stdout as it is printed, each
// alert on stderr as one line "ALERT <title> | <text>", each named sound as "SOUND <name>", each chooser
// the platform answers (SBOX, USBOX, CHSET) as "DIALOG <name> at <x>,<y> | <title>". tclrun and
// qdfrun share it, so the golden runs of both read the same lines.
#pragma once

#include <QString>

#include <cstdio>

namespace platform {
class HeadlessPlatform;
}

namespace console_output {

// Writes text to f as UTF-8 and flushes, so stdout and stderr lines keep their order on a terminal.
void write(FILE *f, const QString &text);

// The system's words for the first write to standard output that failed (a pipe whose reader has gone:
// "Broken pipe"), empty while every one went out whole. The program goes on (a run still writes its
// results) and tells it at its end.
QString outputFailure();

// Routes the platform's print window, alerts, choosers and sounds to the console.
void attach(platform::HeadlessPlatform &headless);

} // namespace console_output
