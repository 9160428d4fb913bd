// Statements that talk to the user: MESSAGE, BEEP and REQUIRE. (TIMEOUT, OPTIONS, AGE and USERID are
// assignments; HELP, USERDATA, COPT, LAUNCH and DSEND belong to the subsystems that show or send what they
// ask for, and the engine has stand-ins for them until those register.)
#include "platform/Platform.h"
#include "engine/convert.h"
#include "engine/extension.h"
#include "engine/handlers.h"
#include "engine/safe_format.h"
#include "engine/system_sounds.h"

#include <QCoreApplication>

namespace {

// The program's version number when the application gives none (REQUIRE compares against it).
constexpr double APP_VERSION_NUMBER = 1.0;

// The program's version number: the application's version text as a number.
double app_version()
{
    bool ok = false;
    const double v = QCoreApplication::applicationVersion().toDouble(&ok);
    return ok && v > 0 ? v : APP_VERSION_NUMBER;
}

// The script's text is a printf format for the number: it goes through the one safe formatter, and the
// alert shows the result as it stands.
void h_message(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString s = ex.getstr(ic);
    const double n = ex.getnum(ic);
    if (ex.rterror)
        return;
    run_extensions_before_message(ex);
    platform::current().alert(QStringLiteral("Message"), safe_format_double(s, n), {QStringLiteral("OK")});
}

void h_beep(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.getnum(ic); // the count is read and not used
    if (!ex.rterror)
        play_system_sound(0);
}

void h_require(TCL_EXECUTE &ex, PC_P &ic)
{
    const double v = ex.getnum(ic);
    if (ex.rterror)
        return;
    if (v > app_version())
        platform::current().alert(QStringLiteral("App version too old"),
                                  QString::asprintf("should be > %1.2f", v), {QStringLiteral("OK")});
}

} // namespace

void register_message_handlers(HandlerTable &t)
{
    t[I_MESSAGE] = h_message;
    t[I_BEEP] = h_beep;
    t[I_REQUIRE] = h_require;
}
