#include "shell/questionnaire_hook.h"

#include "questionnaire/ParseUTF8.h"
#include "questionnaire/QDFExecute.h"
#include "questionnaire/window/HandheldWindow.h"

#include <QEvent>

WorkbenchQuestionnaire::WorkbenchQuestionnaire() = default;

WorkbenchQuestionnaire::~WorkbenchQuestionnaire()
{
    onEnd = nullptr;
    if (window)
        window->widget().removeEventFilter(&watch);
    current.reset(); // before the window it answers to
}

int32_t WorkbenchQuestionnaire::ParsQDF(const QString &source, const QString &homepath)
{
    const int32_t r = qdf::ParseUTF8::ParsQDF(source, homepath);
    tlines = qdf::tlines;
    return r;
}

void WorkbenchQuestionnaire::runqdf(const QString &fileurl, std::function<void()> ended)
{
    // A run that the next one replaces hands its hidden windows on to it.
    onEnd = nullptr;
    current.reset();
    if (!window) {
        window = std::make_unique<qdf::HandheldWindow>();
        window->widget().installEventFilter(&watch);
    }
    current = std::make_unique<qdf::QDFExecute>(host, *window);
    onEnd = std::move(ended);
    current->runqdf(fileurl);
    // A questionnaire that ended before its first page (or never showed the window) is over now.
    if (!current->running() && !window->widget().isVisible())
        finished();
}

void WorkbenchQuestionnaire::finished()
{
    auto action = std::move(onEnd);
    onEnd = nullptr;
    if (action)
        action();
}

// The handheld window goes away in two ways: the runner closes it at the questionnaire's end, or the user
// closes it while the questionnaire runs. Either way the workbench gets its windows back. A hide while
// the runner still runs and nobody closed the window (a page being rebuilt) is no end.
bool WorkbenchQuestionnaire::Watch::eventFilter(QObject *watched, QEvent *event)
{
    if (!owner.window || watched != &owner.window->widget())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        closing = true;
        break;
    case QEvent::Show:
        closing = false;
        break;
    case QEvent::Hide:
        // A window minimised by the window manager is hidden spontaneously: the run goes on.
        if (!event->spontaneous() && (closing || !owner.current || !owner.current->running()))
            owner.finished();
        closing = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
