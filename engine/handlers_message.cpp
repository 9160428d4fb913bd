// Statements that talk to the user or act in another subsystem: MESSAGE, BEEP, HELP, REQUIRE, COPT,
// LAUNCH, USERDATA and DSEND. (TIMEOUT, OPTIONS, AGE and USERID are assignments.)
#include "platform/Platform.h"
#include "engine/convert.h"
#include "engine/dialog_services.h"
#include "engine/handlers.h"
#include "engine/safe_format.h"

#include <stdexcept>

namespace {

// The script's text is a printf format for the number: it goes through the one safe formatter, and the
// alert shows the result as it stands.
void h_message(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString s = ex.getstr(ic);
    const double n = ex.getnum(ic);
    if (ex.rterror)
        return;
    statement_services().orderWindowsForMessage();
    platform::current().alert(QStringLiteral("Message"), safe_format_double(s, n), {QStringLiteral("OK")});
}

void h_beep(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.getnum(ic); // the count is read and not used
    if (!ex.rterror)
        statement_services().beep();
}

void h_help(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString s = ex.getstr(ic);
    double v[5];
    for (double &x : v)
        x = ex.getnum(ic);
    if (ex.rterror)
        return;
    if (s.isEmpty())
        throw std::out_of_range("HELP without a text");
    const bool literal = s.startsWith(QLatin1Char('!'));
    const QString source = literal ? s : ex.ConstructPath(s);
    int x = 0, y = 0, w = 0, h = 0, size = 0;
    if (v[2] != 0) {
        statement_services().viewToScreen(v[0], double(ex.scrnys) - v[1], x, y);
        w = trunc32(v[2]);
        h = trunc32(v[3]);
        size = trunc16(v[4]);
    }
    statement_services().showHelp(source, literal, x, y, w, h, size);
}

void h_require(TCL_EXECUTE &ex, PC_P &ic)
{
    const double v = ex.getnum(ic);
    if (ex.rterror)
        return;
    if (v > statement_services().appVersion())
        platform::current().alert(QStringLiteral("App version too old"),
                                  QString::asprintf("should be > %1.2f", v), {QStringLiteral("OK")});
}

void h_copt(TCL_EXECUTE &ex, PC_P &ic)
{
    const double c = ex.getnum(ic);
    const double k = ex.getnum(ic);
    const QString s = ex.getstr(ic);
    const double x = ex.getnum(ic);
    const double y = ex.getnum(ic);
    if (!ex.rterror)
        statement_services().setControlOptions(trunc16(c), trunc16(k), s, x, y);
}

void h_launch(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString f = ex.getstr(ic);
    const QString p = ex.getstr(ic);
    if (!ex.rterror)
        statement_services().shExecute(f, p);
}

void h_userdata(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (ex.rterror)
        return;
    userconfig = uint8_t(trunc32(n));
    statement_services().runUserData(userconfig);
}

void h_dsend(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString f = ex.getstr(ic);
    const double k = ex.getnum(ic);
    if (ex.rterror)
        return;
    if (statement_services().sendDefFile(ex.ConstructPath(f), trunc32(k)) != 0)
        ex.fail(RT_IO_ERROR);
}

} // namespace

void register_message_handlers(HandlerTable &t)
{
    t[I_MESSAGE] = h_message;
    t[I_BEEP] = h_beep;
    t[I_HELP] = h_help;
    t[I_REQUIRE] = h_require;
    t[I_COPT] = h_copt;
    t[I_SYSTEM] = h_launch;
    t[I_USERDATA] = h_userdata;
    t[I_DSEND] = h_dsend;
}
