#include "shell/autostart.h"

#include "platform/Platform.h"
#include "shell/programfolder.h"
#include "shell/runstarter.h"
#include "shell/scripttext.h"
#include "engine/textcodec.h"

#include <QFile>
#include <QFileInfo>
#include "engine/whole_file.h"

#include <optional>

namespace autostart {

namespace {
void attention(const QString &text)
{
    platform::current().alert(QStringLiteral("Attention!"), text, {QStringLiteral("OK")});
}

// The text of an autostart file that exists. One that the read rule refuses (a named pipe, a device, a
// huge file put there by mistake) is told, so that a station that does not start its run says why; one
// that no decoding chain reads is ignored without a word, as always.
std::optional<QString> autostartText(const QString &path)
{
    QString why;
    auto text = textcodec::readTextFile(path, textcodec::Chain::Document, &why);
    if (!text && !why.isEmpty())
        attention(QStringLiteral("%1 could not be read: %2").arg(path, why));
    return text;
}
} // namespace

Outcome CheckAutoStart(ScriptHost &doc, RunStarter &starter, Check check, const std::function<void()> &hideWindow,
                       const std::function<void()> &pause)
{
    // Every document checks (each finds the same files), except one whose window loads while a script
    // runs: that run would share its tables with the one it started. The check is no user's action, so
    // it is refused without the beep.
    if (RunStarter::scriptRunning())
        return Outcome::Refused;

    doc.force_filetype = 0;
    const QString script = programfolder::file(SCRIPT_NAME);
    if (check == Check::ProgramStart && QFile::exists(script)) {
        auto text = autostartText(script);
        if (!text)
            return Outcome::Nothing;
        doc.filename = QStringLiteral("autostart");
        if (hideWindow)
            hideWindow();
        if (pause)
            pause();
        // A file named autostart.tcl is a script whatever the checking document is (a station may be
        // started with a questionnaire or a SPIL program as its first document).
        doc.force_filetype = scripttext::FT_TCL;
        starter.RunProgram(doc, textcodec::normaliseLineEnds(*text));
        doc.force_filetype = 0;
        return Outcome::ScriptRan;
    }
    const QString questionnaire = programfolder::file(QUESTIONNAIRE_NAME);
    if (QFile::exists(questionnaire) && startsParticipant(doc.displayName())) {
        auto text = autostartText(questionnaire);
        if (!text)
            return Outcome::Nothing;
        starter.RunQuestionnaireFile(doc, textcodec::normaliseLineEnds(*text), questionnaire);
        return Outcome::QuestionnaireStarted;
    }
    return Outcome::Nothing;
}

bool isStation()
{
    return QFile::exists(programfolder::file(QUESTIONNAIRE_NAME));
}

bool startsParticipant(const QString &documentName)
{
    const QString suffix = QFileInfo(documentName).suffix().toLower();
    return suffix == QLatin1String("tcl") || suffix == QLatin1String("qdf") || suffix == QLatin1String("spl");
}

bool CreateAutostart(const QUrl &documentUrl)
{
    if (platform::current().alert(QStringLiteral("Attention!"), QStringLiteral("Create autostart version?"),
                                  {QStringLiteral("OK"), QStringLiteral("Exit")}) != 0)
        return false;
    if (!documentUrl.isLocalFile()) {
        attention(QStringLiteral("Empty document"));
        return false;
    }
    auto text = textcodec::readTextFile(documentUrl.toLocalFile(), textcodec::Chain::Autostart);
    if (!text) {
        attention(QStringLiteral("Unknown encoding"));
        return false;
    }
    WholeFile out(programfolder::file(SCRIPT_NAME));
    if (!out.open(QIODevice::WriteOnly) || out.write(text->toUtf8()) < 0 || !out.commit()) {
        attention(QStringLiteral("Autostart failed!"));
        return false;
    }
    return true;
}

} // namespace autostart
