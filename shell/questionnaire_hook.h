// The editor's questionnaire hooks: Compile and Run on a .qdf document reach the questionnaire compiler
// and runner through the shell's questionnaire services.
#pragma once

#include "shell/shellservices.h"

#include "questionnaire/window/QtRunnerHost.h"

#include <QObject>
#include <QTimer>

#include <functional>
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
    int32_t ParsQDF(const QString &source, const QString &homepath, const QString &shownFile) override;
    // `runqdf:` on a new runner, which lives on after the call as the target of the window's buttons and
    // timers, until the next questionnaire starts. ended follows when the handheld window goes away at
    // the questionnaire's end or because the user closed it.
    void runqdf(const QString &fileurl, std::function<void()> ended) override;
    bool available() const override { return true; }
    bool ending() const override;
    bool whenEnded(std::function<void()> start) override;

    qdf::QDFExecute *runner() const { return current.get(); }
    qdf::HandheldWindow *handheld() const { return window.get(); }

private:
    // Watches the handheld window for the end of a run.
    class Watch : public QObject {
    public:
        explicit Watch(WorkbenchQuestionnaire &owner) : owner(owner) {}
        bool eventFilter(QObject *watched, QEvent *event) override;

    private:
        WorkbenchQuestionnaire &owner;
        bool closing = false; // a close of the window is under way
    };
    // Calls the pending end action once.
    void finished();
    // Starts the waiting run once the last one has ended.
    void startWhenEnded();

    qdf::QtRunnerHost host;
    std::unique_ptr<qdf::HandheldWindow> window;
    std::unique_ptr<qdf::QDFExecute> current;
    std::function<void()> onEnd;
    Watch watch{*this};
    bool closedByUser = false;            // the user closed the window of the current run
    std::function<void()> startAfterEnd; // a run that waits for the last one to end
    QTimer endWatch;                      // looks for that end
};
