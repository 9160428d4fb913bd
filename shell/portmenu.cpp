#include "shell/portmenu.h"

namespace portmenu {

QString tcpPortName(const QString &tcpurl)
{
    return QStringLiteral("/dev/cu.@") + tcpurl;
}

QString portTitle(const QString &name)
{
    if (name.startsWith(QLatin1String("\\\\.\\")))
        return name.mid(4);
    // Linux device paths are shown whole: the folder tells a USB adapter from a built-in port.
    return name;
}

QString tcpTitle(const QString &tcpurl)
{
    return QStringLiteral("TCP URL: ") + tcpurl;
}

Model build(const QStringList &serialitems, const QString &sport1, const QString &tcpurl)
{
    Model m;
    m.sport1 = sport1;
    m.noSerialPort = serialitems.isEmpty();
    for (const QString &name : serialitems)
        m.titles << portTitle(name);
    m.titles << tcpTitle(tcpurl);
    // The checked item starts as the first one; without serial ports that is the TCP entry.
    if (serialitems.isEmpty())
        m.current = 0;
    if (sport1.isEmpty())
        return m;
    const qsizetype found = serialitems.indexOf(sport1);
    if (found >= 0)
        m.current = int(found);
    else if (!tcpurl.isEmpty() && (sport1 == tcpPortName(tcpurl) || sport1 == QLatin1Char('@') + tcpurl))
        m.current = int(serialitems.size());
    return m;
}

} // namespace portmenu
