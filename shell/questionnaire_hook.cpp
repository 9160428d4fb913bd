#include "shell/questionnaire_hook.h"

#include "questionnaire/ParseUTF8.h"
#include "questionnaire/QDFExecute.h"
#include "questionnaire/window/HandheldWindow.h"
#include "platform/Platform.h"

#include <QEvent>

namespace {
// How often a run that waits looks whether the last one has ended.
constexpr int END_WATCH_MS = 50;
} // namespace

WorkbenchQuestionnaire::WorkbenchQuestionnaire()
{
    endWatch.setInterval(END_WATCH_MS);
    QObject::connect(&endWatch, &QTimer::timeout, [this] { startWhenEnded(); });
}

WorkbenchQuestionnaire::~WorkbenchQuestionnaire()
{
    endWatch.stop();
    startAfterEnd = nullptr;
    onEnd = nullptr;
    if (window)
        window->widget().removeEventFilter(&watch);
    current.reset(); // before the window it answers to
}

int32_t WorkbenchQuestionnaire::ParsQDF(const QString &source, const QString &homepath, const QString &shownFile)
{
    const int32_t r = qdf::ParseUTF8::ParsQDF(source, homepath, qdf::CompileKind::Main, true, shownFile);
    tlines = qdf::tlines;
    return r;
}

void WorkbenchQuestionnaire::runqdf(const QString &fileurl, std::function<void()> ended)
{
    // A runner inside one of its message loops is never destroyed: the loop would return into it. The
    // run starter waits for the end (whenEnded); a start that comes all the same is refused, and the
    // windows hidden for it come back.
    if (ending()) {
        platform::current().playSound(QStringLiteral("Beep"));
        if (ended)
            ended();
        return;
    }
    // A run that the next one replaces hands its hidden windows on to it.
    onEnd = nullptr;
    current.reset();
    closedByUser = false;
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

bool WorkbenchQuestionnaire::ending() const
{
    return current && (!current->atRest() || (closedByUser && current->running()));
}

bool WorkbenchQuestionnaire::whenEnded(std::function<void()> start)
{
    if (!ending()) {
        start();
        return true;
    }
    if (startAfterEnd)
        return false;
    startAfterEnd = std::move(start);
    endWatch.start();
    return true;
}

// The timer also fires inside the ending run's own message loop: only once the runner has returned from
// it, with its answers and results written, does the waiting run start.
void WorkbenchQuestionnaire::startWhenEnded()
{
    if (ending())
        return;
    endWatch.stop();
    auto start = std::move(startAfterEnd);
    startAfterEnd = nullptr;
    if (start)
        start();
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
        // The run goes on to its time-out, which writes its answers: until then it is ending.
        if (owner.current && owner.current->running())
            owner.closedByUser = true;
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
