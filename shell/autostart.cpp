#include "shell/autostart.h"

#include "platform/Platform.h"
#include "shell/programfolder.h"
#include "shell/runstarter.h"
#include "engine/textcodec.h"

#include <QFile>
#include "engine/whole_file.h"

namespace autostart {

namespace {
// The check runs for the first document only: every later document (the print window a running
// script opens included) would otherwise start the same file again.
bool checked = false;

void attention(const QString &text)
{
    platform::current().alert(QStringLiteral("Attention!"), text, {QStringLiteral("OK")});
}
} // namespace

void resetCheck()
{
    checked = false;
}

Outcome CheckAutoStart(ScriptHost &doc, RunStarter &starter, const std::function<void()> &hideWindow,
                       const std::function<void()> &pause)
{
    if (checked)
        return Outcome::Nothing;
    if (RunStarter::refuseWhileRunning())
        return Outcome::Refused;
    checked = true;

    doc.force_filetype = 0;
    const QString script = programfolder::file(SCRIPT_NAME);
    if (QFile::exists(script)) {
        auto text = textcodec::readTextFile(script, textcodec::Chain::Document);
        if (!text)
            return Outcome::Nothing;
        doc.filename = QStringLiteral("autostart");
        if (hideWindow)
            hideWindow();
        if (pause)
            pause();
        starter.RunProgram(doc, textcodec::normaliseLineEnds(*text));
        return Outcome::ScriptRan;
    }
    const QString questionnaire = programfolder::file(QUESTIONNAIRE_NAME);
    if (QFile::exists(questionnaire)) {
        auto text = textcodec::readTextFile(questionnaire, textcodec::Chain::Document);
        if (!text)
            return Outcome::Nothing;
        doc.force_filetype = 3;
        doc.setFileUrl(QUrl::fromLocalFile(questionnaire));
        starter.RunProgram(doc, textcodec::normaliseLineEnds(*text));
        return Outcome::QuestionnaireStarted;
    }
    return Outcome::Nothing;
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
