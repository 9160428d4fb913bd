// The print window service: the one text window that scripts, compilers and device links print into.
#include "engine/TCL_EXECUTE.h"

#include "platform/Platform.h"
#include "engine/convert.h"
#include "engine/timebase.h"

// Kept in 64 bits: the monotonic clock passes 2^31 ms after some 25 days of uptime, and a 32-bit value
// would then make every print scroll and redraw.
int64_t lastprint = 0;

void TCL_EXECUTE::NewPrintWindow()
{
    platform::current().printAppend(QString(), false);
}

void TCL_EXECUTE::Print(const QString &s)
{
    platform::Platform &p = platform::current();
    if (!p.printWindowUp())
        NewPrintWindow();
    QString text = s;
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Scrolling and redrawing cost far more than appending: scripts that print in fast loops scroll the
    // window at most every 500 ms.
    const double now = GetMs();
    const bool scroll = now - double(lastprint) > 500;
    if (scroll)
        lastprint = trunc64(now);
    p.printAppend(text, scroll);
}

void cPrint(const char *text)
{
    if (tcle)
        tcle->Print(QString::fromLocal8Bit(text));
}

void CLog(const char *utf8, double value)
{
    platform::current().log(QString::fromUtf8(utf8) + QStringLiteral("  ") + QString::asprintf("%f", value));
}
