// The editor's questionnaire hooks: Compile and Run on a .qdf document reach the questionnaire compiler
// and runner through the shell's questionnaire services.
#pragma once

#include "shell/shellservices.h"

#include "questionnaire/window/QtRunnerHost.h"

#include <memory>

namespace qdf {
class HandheldWindow;
class QDFExecute;
} // namespace qdf

class WorkbenchQuestionnaire : public QuestionnaireServices {
public:
    WorkbenchQuestionnaire();
    ~WorkbenchQuestionnaire() override;
    // `ParsQDF:path:`; the line reached goes to the editor's `tlines`.
    int32_t ParsQDF(const QString &source, const QString &homepath) override;
    // `runqdf:` on a new runner, which lives on after the call as the target of the window's buttons and
    // timers, until the next questionnaire starts.
    void runqdf(const QString &fileurl) override;
    bool available() const override { return true; }

    qdf::QDFExecute *runner() const { return current.get(); }
    qdf::HandheldWindow *handheld() const { return window.get(); }

private:
    qdf::QtRunnerHost host;
    std::unique_ptr<qdf::HandheldWindow> window;
    std::unique_ptr<qdf::QDFExecute> current;
};
