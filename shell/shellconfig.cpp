#include "shell/shellconfig.h"

#include "shell/AppDelegate.h"

QString progpath;
QString progpath1;
QString tcpurl;
QString default_deffile;
uint8_t docolorize = 0;
uint8_t lflg = 0;
std::optional<QFont> font;
AppDelegate *appd = nullptr;
uint32_t reserved_pref1 = 0;
uint32_t reserved_pref2 = 0;

void savecfg()
{
    if (appd)
        appd->SaveCFG();
}

namespace shellconfig {

Preferences gather(const QString &fontname, int16_t fontsize)
{
    Preferences p;
    p.fontname = fontname;
    p.fontsize = fontsize;
    p.sport1 = sport1;
    p.maxbaud = maxbaud;
    p.progpath = progpath;
    p.progpath1 = progpath1;
    p.tcpurl = tcpurl;
    p.default_deffile = default_deffile;
    p.docolorize = docolorize;
    p.reserved1 = reserved_pref1;
    p.reserved2 = reserved_pref2;
    return p;
}

void scatter(const Preferences &p)
{
    sport1 = p.sport1;
    maxbaud = p.maxbaud;
    progpath = p.progpath;
    progpath1 = p.progpath1;
    tcpurl = p.tcpurl;
    default_deffile = p.default_deffile;
    docolorize = p.docolorize;
    reserved_pref1 = p.reserved1;
    reserved_pref2 = p.reserved2;
}

QFont editorFont(const QString &name, int size, const QStringList &families)
{
    if (size > 0 && families.contains(name, Qt::CaseInsensitive))
        return QFont(name, size);
    return QFont(QStringLiteral("Helvetica"), 18);
}

} // namespace shellconfig
