// The port menu of the recorder's port 1: its items and which one is current.
#pragma once

#include <QString>
#include <QStringList>

class QMenu;

namespace portmenu {

// The form of a port name by which the port layer recognises a TCP address.
QString tcpPortName(const QString &tcpurl);
// A port's title in the menu: "\\.\COM3" shows as "COM3"; "/dev/ttyUSB0" shows whole.
QString portTitle(const QString &name);
// "TCP URL: " and the address.
QString tcpTitle(const QString &tcpurl);

struct Model {
    QStringList titles; // one per serial port, then the TCP entry
    int current = 0;    // index of the checked item
    QString sport1;     // the port 1 name after building
    bool noSerialPort = false; // the list is empty: "no serial port" stands before the TCP entry
};

// Builds the menu from the ports found. The checked item is the last port whose name begins with the
// stored one (a stored COM3 checks COM31 when both are present), or the TCP entry when the stored port
// ends with the non-empty TCP address; otherwise the first item (the TCP entry when there is no serial
// port). The checked serial port becomes the port 1 name (`sport1`), so a stored port that is absent
// gives way to the first port.
Model build(const QStringList &serialitems, const QString &sport1, const QString &tcpurl);

// Alt pressed or let go while the menu is open leaves it open (the style's menu-bar navigation would close
// it), so an entry that asks for Alt can be chosen with Alt pressed after the menu opened as well as
// before.
void keepOpenWithAlt(QMenu &menu);

} // namespace portmenu
