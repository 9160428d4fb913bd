/*
 * Holds the process-wide settings and copies them to and from a Preferences value. gather and
 * scatter both go through each_preference and pass it a lambda that sets the copy direction, so a
 * setting listed there is both stored and restored.
 */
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
    // Until appd is set, a request to save does nothing.
    if (appd)
        appd->SaveCFG();
}

namespace shellconfig {

namespace {

// Every stored preference beside the setting it holds: the one list that gathering and scattering follow.
template <class Prefs, class Copy>
void each_preference(Prefs &p, Copy copy)
{
    copy(sport1, p.sport1);
    copy(maxbaud, p.maxbaud);
    copy(progpath, p.progpath);
    copy(progpath1, p.progpath1);
    copy(tcpurl, p.tcpurl);
    copy(default_deffile, p.default_deffile);
    copy(docolorize, p.docolorize);
    copy(reserved_pref1, p.reserved1);
    copy(reserved_pref2, p.reserved2);
}

} // namespace

Preferences gather(const QString &fontname, int16_t fontsize)
{
    Preferences p;
    p.fontname = fontname;
    p.fontsize = fontsize;
    each_preference(p, [](const auto &setting, auto &stored) { stored = setting; });
    return p;
}

void scatter(const Preferences &p)
{
    each_preference(p, [](auto &setting, const auto &stored) { setting = stored; });
}

QFont editorFont(const QString &name, int size, const QStringList &families)
{
    // Either failure drops both values: an installed family with size 0 still gives Helvetica at
    // 18. Case does not matter in the family match.
    if (size > 0 && families.contains(name, Qt::CaseInsensitive))
        return QFont(name, size);
    return QFont(QStringLiteral("Helvetica"), 18);
}

} // namespace shellconfig
