/*
 * Keeps one pending page action behind a single-shot timer, and waits in nested event loops, of
 * which a stop request ends the innermost.
 */
#include "questionnaire/window/QtRunnerHost.h"

#include <QDir>
#include <QRandomGenerator>

namespace qdf {

QtRunnerHost::QtRunnerHost()
{
    pageTimer.setSingleShot(true);
    QObject::connect(&pageTimer, &QTimer::timeout, [this] {
        // The action stops the timer itself and may start the next one.
        auto fire = std::move(pending);
        // Emptied before the call, so an action that starts the next timer keeps its new entry.
        pending = nullptr;
        if (fire)
            fire();
    });
}

void QtRunnerHost::startPageTimer(double seconds, std::function<void()> fire)
{
    pending = std::move(fire);
    // Capped at one day: 86,400,000 ms still fits an int.
    pageTimer.start(int(std::min(seconds, 86400.0) * 1000));
}

void QtRunnerHost::stopPageTimer()
{
    pageTimer.stop();
    pending = nullptr;
}

void QtRunnerHost::runMessageLoop(double seconds)
{
    if (seconds <= 0)
        return;
    QEventLoop loop;
    QEventLoop *outer = messageLoop;
    messageLoop = &loop;
    // With the loop as context, the timeout is dropped if the loop ended earlier.
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    messageLoop = outer;
}

void QtRunnerHost::stopMessageLoop()
{
    if (messageLoop)
        messageLoop->quit();
}

uint16_t QtRunnerHost::random15()
{
    // The bound is exclusive: 0 to 32767.
    return uint16_t(QRandomGenerator::system()->bounded(32768));
}

QString QtRunnerHost::tempFolder()
{
    return QDir::tempPath();
}

} // namespace qdf
