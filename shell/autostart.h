// Autostart: a station set up for unattended use runs autostart.tcl from the program folder when the
// workbench starts (and the program ends with it), or else starts the questionnaire autostart.qdf.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class ScriptHost;
class RunStarter;

namespace autostart {

inline const QString SCRIPT_NAME = QStringLiteral("autostart.tcl");
inline const QString QUESTIONNAIRE_NAME = QStringLiteral("autostart.qdf");

enum class Outcome {
    Nothing,              // no autostart file (or one that cannot be decoded)
    ScriptRan,            // autostart.tcl ran: the caller ends the program with status 0
    QuestionnaireStarted, // autostart.qdf went to the run starter; the program goes on
    Refused,              // a script is running: no second run inside it
};

// Which document checks: the first document of the program, at its start, or a later one.
enum class Check { ProgramStart, LaterDocument };

// `CheckAutoStart` on document doc: every text document checks when its window has loaded. autostart.tcl
// runs (and the program ends after it) only from the check at program start, the station's case: a later
// document (a new one, an opened one, a manual) never starts it, so a user who has just made the file
// loses no unsaved work. autostart.qdf starts from every check, so that each new document at a station
// starts the questionnaire for the next participant (a document that startsParticipant accepts); it runs
// with the program folder as its home, and the document stays as it was (a new one untitled). hideWindow orders the document's window out before
// the script starts and pause lets the run loop turn briefly.
Outcome CheckAutoStart(ScriptHost &doc, RunStarter &starter, Check check, const std::function<void()> &hideWindow,
                       const std::function<void()> &pause);

// The workbench is a station: the program folder holds autostart.qdf, which every new document starts for
// the next participant.
bool isStation();
// Whether a document of this name starts the station's questionnaire when it opens: a new one ("untitled
// .tcl") or a script, SPIL program or questionnaire the user opened. A result table or a note opened to be
// read (output_1.txt) is no next participant, nor is a manual.
bool startsParticipant(const QString &documentName);

// `Autostart:`: after asking, copies the document's file (as stored on disk) into the program folder as
// autostart.tcl, in UTF-8. Reports "Empty document", "Unknown encoding" and "Autostart failed!".
// True when the file was written.
bool CreateAutostart(const QUrl &documentUrl);

} // namespace autostart
