/*
 * Routes requests through one process-wide pointer: statement_services() follows it on each call
 * and falls back to a static base object when it is null. In that base object the recorder calls
 * do nothing or return -1, while coded sounds go through system_sound_name to the platform. An
 * installed object must stay alive until another, or nullptr, replaces it.
 */
#include "engine/dialog_services.h"

#include "platform/Platform.h"

#include <QCoreApplication>

namespace {
StatementServices headless_services;
StatementServices *installed = nullptr;

constexpr int IPC_VALUES = 1040;
double ipc_values[IPC_VALUES];
} // namespace

StatementServices &statement_services()
{
    return installed ? *installed : headless_services;
}

void install_statement_services(StatementServices *s)
{
    installed = s;
}

QString system_sound_name(int16_t code)
{
    static const char *const names[] = {"Hero", "Incorrect", "Morse", "Submarine", "Purr", "Correct",
                                        "Glass", "Sosumi", "Boing", "Basso", "Attractor", "Bloop",
                                        "Tink", "Rest", "Pop", "Ping"};
    // The range test keeps the index inside the 16 names: -16 gives index 0, Hero, and -1 gives
    // index 15, Ping.
    if (code >= -16 && code <= -1)
        return QString::fromLatin1(names[code + 16]);
    return QStringLiteral("Frog");
}

double StatementServices::appVersion()
{
    bool ok = false;
    const double v = QCoreApplication::applicationVersion().toDouble(&ok);
    // Text that is no plain number, such as 1.2.3 or an empty version, leaves ok false and yields
    // APP_VERSION_NUMBER; 1.2 passes through.
    return ok && v > 0 ? v : APP_VERSION_NUMBER;
}

void StatementServices::showHelp(const QString &, bool, int, int, int, int, int) {}
void StatementServices::runUserData(uint8_t) {}
void StatementServices::setControlOptions(int16_t, int16_t, const QString &, double, double) {}

void StatementServices::viewToScreen(double x, double y, int &sx, int &sy)
{
    // Truncates toward zero, so 10.9 becomes 10; no window offset or flip of y is applied.
    sx = int(x);
    sy = int(y);
}

void StatementServices::setChannelExternalValue(uint16_t, double) {}
int16_t StatementServices::loadZddChan(uint16_t, uint32_t, ABUFF &) { return -1; }
int32_t StatementServices::sendDefFile(const QString &, int32_t) { return -1; }
void StatementServices::shand2(int32_t) {}

void StatementServices::playSoundIndex(int16_t code, double)
{
    platform::current().playSound(system_sound_name(code));
}

int32_t StatementServices::playSoundFile(const QString &path, int16_t, double)
{
    // Only an empty path counts as success.
    return path.isEmpty() ? 0 : -1;
}

void StatementServices::beep()
{
    platform::current().playSound(QStringLiteral("Frog"));
}

// The mailbox lives in this process; without the eye-tracker kit nobody else writes it.
double *StatementServices::ipcValueBlock()
{
    return ipc_values;
}

void StatementServices::shExecute(const QString &, const QString &) {}

