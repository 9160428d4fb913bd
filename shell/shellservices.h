// What the shell uses of the recorder interface and the questionnaire tool. Each subsystem installs its
// own implementation at start-up; until it does, stand-ins say plainly that the feature is not there yet.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>

class RecorderServices {
public:
    virtual ~RecorderServices() = default;
    // `Utils::refreshSerialList`: rescans the serial ports and gives their names.
    virtual QStringList refreshSerialList() = 0;
    // Port 1 is open (`spath1` above 0).
    virtual bool port1Open() = 0;
    // Closes port 1, reopens it under the name sport1 and sets its baud rate from the baud index.
    virtual void reopenPort1(const QString &sport1, uint16_t maxbaud) = 0;
    // `sbaud1`: sets port 1's baud rate from the baud index.
    virtual void setBaud1(uint16_t maxbaud) = 0;
    // `Utils::CheckDevice:` with 1: identifies the recorder on port 1 and shows its information.
    virtual void checkDevice() = 0;
    // The definition-file editor, run modally.
    virtual void editDefinitionFile() = 0;
    // A new service console; it stays open after the call returns.
    virtual void openServiceConsole() = 0;
    // The SPIL compiler on a document's text.
    virtual void compileSpil(const QUrl &fileurl, const QString &source) = 0;
};

class QuestionnaireServices {
public:
    virtual ~QuestionnaireServices() = default;
    // `ParseUTF8::ParsQDF:path:`: 0 when the questionnaire compiled, else an error code after the parser
    // has reported it (naming shownFile after the line, when one is given); the line reached is in
    // `tlines`.
    virtual int32_t ParsQDF(const QString &source, const QString &homepath, const QString &shownFile) = 0;
    // `QDFExecute::runqdf:`: opens the handheld window and returns while the questionnaire runs. ended
    // is called once when the run is over for the workbench: the questionnaire reached its end, or the
    // user closed the handheld window. A run replaced by the next one before that never calls it.
    virtual void runqdf(const QString &fileurl, std::function<void()> ended) = 0;
    // Whether a questionnaire can run at all.
    virtual bool available() const = 0;
    // The last run is still ending: its window was closed (its time-out message turns the message loop
    // for a few seconds before its answers and results are written) or one of its message loops turns.
    // No questionnaire may be compiled or started meanwhile: the compilation replaces the tables that
    // the ending run makes its results from, and a new run would replace the runner under its loop.
    virtual bool ending() const { return false; }
    // Calls start once the ending run has written its results (at once when none is ending); false, and
    // start is dropped, when another start already waits.
    virtual bool whenEnded(std::function<void()> start)
    {
        start();
        return true;
    }
};

// `tlines`: the source line that the questionnaire parser reached.
extern uint16_t tlines;

namespace shellservices {
RecorderServices &recorder();
QuestionnaireServices &questionnaire();
// Installs an implementation (not owned); nullptr goes back to the stand-in.
void installRecorder(RecorderServices *r);
void installQuestionnaire(QuestionnaireServices *q);
} // namespace shellservices
