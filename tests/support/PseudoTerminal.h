// A pseudo-terminal whose far end the test holds: what a program writes to the line `name` arrives at
// `far`, and what the test sends arrives at the program. The line starts raw, as the port layer sets it.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

struct Pty {
    int far = -1;
    QString name;
    Pty()
    {
        int slave = -1;
        char n[256] = {};
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&far, &slave, n, &raw, nullptr) == 0) {
            ::close(slave);
            name = QString::fromLocal8Bit(n);
        }
    }
    ~Pty()
    {
        if (far >= 0)
            ::close(far);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    void send(const QByteArray &b) const { EXPECT_EQ(::write(far, b.constData(), size_t(b.size())), b.size()); }
    // What arrives in 200 polls of up to 10 ms, or until want bytes came (a test that expects nothing
    // waits them out; while nobody holds the line, each poll ends at once).
    QByteArray take(int want) const
    {
        QByteArray got;
        for (int i = 0; i < 200 && got.size() < want; ++i)
            readSome(got);
        return got;
    }
    // What arrives until want bytes came or 30 s passed: tclrun takes a while to start under the
    // sanitizers and to open the line.
    QByteArray waitFor(int want) const
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < want && t.elapsed() < 30000)
            readSome(got);
        return got;
    }

private:
    // Appends what the far end can read within 10 ms.
    void readSome(QByteArray &got) const
    {
        pollfd p{far, POLLIN, 0};
        if (poll(&p, 1, 10) == 1) {
            char buf[512];
            const ssize_t n = ::read(far, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
        }
    }
};
