// For tests that start a server of their own on loopback (php -S, python's http.server): a free port for
// it, and the wait until it answers.
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

// A port of 127.0.0.1 that was free a moment ago; 0 when none could be had.
inline quint16 free_local_port()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : quint16(0);
}

// Whether a server accepts connections on the port within about fifteen seconds.
inline bool local_port_answers(quint16 port)
{
    for (int i = 0; i < 100; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}
