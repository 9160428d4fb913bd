// The port menu of the recorder's port 1: its items and which one is current.
#pragma once

#include <QString>
#include <QStringList>

namespace portmenu {

// The form of a port name by which the port layer recognises a TCP address.
QString tcpPortName(const QString &tcpurl);
// A port's title in the menu: "\\.\COM3" shows as "COM3"; "/dev/ttyUSB0" shows whole.
QString portTitle(const QString &name);
// "TCP URL: " and the address.
QString tcpTitle(const QString &tcpurl);

struct Model {
    QStringList titles; // one per serial port, then the TCP entry
    int current = -1;   // index of the checked item; -1 when none is checked
    QString sport1;     // the port 1 name after building
    bool noSerialPort = false; // the list is empty: "no serial port" stands before the TCP entry
};

// Builds the menu from the ports found. The stored port is checked when a port of exactly that name is
// present (COM3 never picks COM31), or the TCP entry when the stored port is the TCP form of a non-empty
// address, or when there is no serial port at all. A stored port that is absent stays stored and, while
// serial ports exist, nothing is checked.
Model build(const QStringList &serialitems, const QString &sport1, const QString &tcpurl);

} // namespace portmenu
