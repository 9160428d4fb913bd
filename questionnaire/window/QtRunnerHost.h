// The runner's clock, page timer, message loop and random source in the application: the calendar's
// current time, a one-shot run-loop timer, a nested event loop, the system's random source.
#pragma once

#include "questionnaire/qdf_host.h"

#include <QEventLoop>
#include <QTimer>

namespace qdf {

class QtRunnerHost : public RunnerHost {
public:
    QtRunnerHost();
    QDateTime now() override { return QDateTime::currentDateTime(); }
    void startPageTimer(double seconds, std::function<void()> fire) override;
    void stopPageTimer() override;
    void runMessageLoop(double seconds) override;
    void stopMessageLoop() override;
    uint16_t random15() override;
    QString tempFolder() override;

private:
    QTimer pageTimer;
    std::function<void()> pending;
    QEventLoop *messageLoop = nullptr;
};

} // namespace qdf
