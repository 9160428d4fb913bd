#include "shell/portmenu.h"

#include "platform/ports/ports.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QObject>

namespace portmenu {

QString tcpPortName(const QString &tcpurl)
{
    return QStringLiteral("/dev/cu.@") + tcpurl;
}

QString portTitle(const QString &name)
{
    return port_title(name);
}

QString tcpTitle(const QString &tcpurl)
{
    return port_title(tcpPortName(tcpurl));
}

Model build(const QStringList &serialitems, const QString &sport1, const QString &tcpurl)
{
    Model m;
    m.sport1 = sport1;
    m.noSerialPort = serialitems.isEmpty();
    for (const QString &name : serialitems)
        m.titles << portTitle(name);
    m.titles << tcpTitle(tcpurl);
    // The checked item starts as the first one (without serial ports that is the TCP entry).
    m.current = 0;
    if (!sport1.isEmpty()) {
        // The last port whose name begins with the stored one is current (a stored COM3 picks COM31
        // when both are there).
        for (qsizetype i = 0; i < serialitems.size(); ++i)
            if (serialitems[i].startsWith(sport1))
                m.current = int(i);
        // A stored TCP form of the address picks the TCP entry. An empty address would end every name.
        if (!tcpurl.isEmpty() && sport1.endsWith(tcpurl))
            m.current = int(serialitems.size());
    }
    // The current serial port becomes the port in use (the first one when the stored port is absent);
    // the preferences are not written for that.
    if (m.current < serialitems.size())
        m.sport1 = serialitems[m.current];
    return m;
}

namespace {

class AltKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        return static_cast<QKeyEvent *>(event)->key() == Qt::Key_Alt;
    }
};

} // namespace

void keepOpenWithAlt(QMenu &menu)
{
    menu.installEventFilter(new AltKeeper(&menu));
}

} // namespace portmenu
