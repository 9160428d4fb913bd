// The port statements and values through the compiler and the interpreter, with a pseudo-terminal as the
// device on port 2: what a script writes arrives byte for byte, what the far end sends reaches the
// script's variables and arrays, and the FTDI statements end the run when no chip is there.
#include "recorder_fixture.h"

#include "engine/arrays.h"
#include "shell/subsystems.h"
#include "tests/engine/compile_fixture.h"

namespace {

class PortStatements : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        install_subsystems();
        reset_ports();
        ASSERT_FALSE(pty.name.isEmpty());
    }
    void TearDown() override
    {
        reset_ports();
        ScriptFixture::TearDown();
    }
    // Opens port 2 before the far end sends: the terminal's raw mode must be set before bytes arrive, or
    // the line discipline turns CR into LF on the way in.
    void openPort2() const { ASSERT_NE(Utils::sopen2(pty.name), nullptr); }
    // The script behind an SOPEN2 of the pseudo-terminal at 115200 baud.
    QString withPort2(const QString &body) const
    {
        return QStringLiteral("NFORMAT = 1.0\nSOPEN2 \"%1\", 4\n").arg(pty.name) + body;
    }
    Pty pty;
};

TEST_F(PortStatements, WhatTheScriptWritesArrivesOnTheFarEnd)
{
    struct Case {
        const char *what;
        const char *body;
        QByteArray expected;
    } cases[] = {
        {"plain text", "SWRITE2 \"ab\\r\"\n", "ab\r"},
        {"text without flags argument", "SWRITE2 \"x\"\n", "x"},
        // XOR of G, P, G, G, A is 0x47^0x50^0x47^0x47^0x41 = 0x56.
        {"checksummed sentence", "SWRITE2 \"GPGGA\", 1\n", "$GPGGA*56\r\n"},
        {"first n UTF-8 bytes", "SWRITEN2 \"abcdef\", 3\n", "abc"},
        {"array bytes, low byte of each", "SET ALEN a1, 4\na1[1] = 65\na1[2] = 322\na1[3] = -1\na1[4] = 9\nSWABF2 1, 3\n",
         QByteArray("A\x42\xFF", 3)},
        {"nothing after SCLOSE2", "SCLOSE2\nSWRITE2 \"late\"\nSWRITE2 \"more\"\n", ""},
        {"nothing after CLOSE SPORT2", "SWRITE2 \"a\"\nCLOSE SPORT2\nSWRITE2 \"late\"\n", "a"},
    };
    for (const Case &c : cases) {
        reset_ports();
        const QString out = run(withPort2(QString::fromUtf8(c.body)));
        EXPECT_EQ(ex->rterror, NO_RTERROR) << c.what << ": " << out.toStdString();
        const QByteArray got = pty.take(c.expected.isEmpty() ? 1 : int(c.expected.size()));
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Every run starts with the system's port list, whatever an earlier scan found: a port listed then and
// unplugged since is gone, and the port layer works.
TEST_F(PortStatements, EveryRunReadsThePortListAgain)
{
    serialitems = QStringList{QStringLiteral("/dev/ttyUSB99")};
    const QString out = run(withPort2(QStringLiteral("SWRITE2 \"x\"\n")));
    EXPECT_EQ(ex->rterror, NO_RTERROR) << out.toStdString();
    EXPECT_EQ(pty.take(1), QByteArray("x"));
    EXPECT_TRUE(serialportok);
    EXPECT_EQ(serialitems.list(), scan_serial_ports());
    EXPECT_FALSE(serialitems.contains(QStringLiteral("/dev/ttyUSB99")));
}

TEST_F(PortStatements, WhatTheFarEndSendsReachesTheScript)
{
    openPort2();
    pty.send("line one\r\nrest");
    const QString out = run(withPort2(QStringLiteral("TICKS 50\n"
                                                      "b1 = SBAV2\n"
                                                      "SREAD2 s1\n"
                                                      "b2 = SGET2\n"
                                                      "PRINT b1, \" \", s1, \" \", b2, \"\\n\"\n"
                                                      "SFLUSH 2\n"
                                                      "PRINT SBAV2, \"\\n\"\n")));
    EXPECT_EQ(ex->rterror, NO_RTERROR);
    // 14 bytes waited; the line ends at CR; SGET2 takes the LF behind it; SFLUSH drops "rest".
    EXPECT_EQ(out, QStringLiteral("14 line one 10\n0\n"));
}

TEST_F(PortStatements, ArrayBytesComeInAsNumbersUpToTheCount)
{
    openPort2();
    pty.send(QByteArray("\x01\x80\xFF\x10", 4));
    const QString out = run(withPort2(QStringLiteral("SET ALEN a2, 10\nTICKS 50\nSRABF2 2, 3\n"
                                                      "PRINT a2[1], \" \", a2[2], \" \", a2[3], \" \", a2[4], \"\\n\"\n")));
    EXPECT_EQ(ex->rterror, NO_RTERROR);
    EXPECT_EQ(out, QStringLiteral("1 128 255 0\n"));
    EXPECT_EQ(abuffers[1].CPOS, 3u);
}

TEST_F(PortStatements, SRead2NeedsAPlainStringVariable)
{
    run(withPort2(QStringLiteral("SREAD2 \"not a variable\"\nPRINT \"not reached\"\n")));
    EXPECT_EQ(ex->rterror, RT_PARAM_ERROR);
}

TEST_F(PortStatements, SCheck2OpensTheNamedPortAsPort2)
{
    const QString out = run(QStringLiteral("NFORMAT = 1.0\nb1 = SCHECK2 \"%1\" 4\nSWRITE2 \"ok\"\n"
                                           "b2 = SCHECK2 \"/dev/no_such_port\" 4\nPRINT b1, b2\n")
                                .arg(pty.name));
    EXPECT_EQ(out, QStringLiteral("11")); // port 2 stays open: the second check finds it open
    EXPECT_EQ(pty.take(2), QByteArray("ok"));
}

TEST_F(PortStatements, SWriteGoesToPort1)
{
    ASSERT_NE(Utils::sopen1(pty.name), nullptr);
    run(QStringLiteral("SWRITE \"V\\r\"\n"));
    EXPECT_EQ(ex->rterror, NO_RTERROR);
    EXPECT_EQ(pty.take(2), QByteArray("V\r"));
}

TEST_F(PortStatements, CloseSportClosesPort1AndAClosedPortStaysClosed)
{
    ASSERT_NE(Utils::sopen1(pty.name), nullptr);
    const QString out = run(QStringLiteral("SWRITE \"A\"\nCLOSE SPORT\nSWRITE \"late\"\nCLOSE SPORT\nCLOSE SPORT2\n"
                                           "PRINT \"goes on\"\n"));
    EXPECT_EQ(ex->rterror, NO_RTERROR);
    EXPECT_EQ(out, QStringLiteral("goes on"));
    EXPECT_EQ(pty.take(1), QByteArray("A"));
    EXPECT_EQ(pty.take(1), QByteArray()) << "nothing reaches the closed port";
}

TEST_F(PortStatements, FtdiStatementsWithoutAChipEndTheRun)
{
    struct Case {
        const char *script;
        bool alert;
    } cases[] = {
        {"BITS 256\n", true},   // the plain open command tells the user first
        {"BITS 257\n", false},  // an open with other bits set fails without the alert
        {"BITS 5\n", false},    // writing pins of a chip that is not open
        {"BITS 2048\n", false}, // reading them
        {"RFTDI 1027, 24577\n", false},
        {"WFTDI 1027, 24577, 0, \"name\"\n", false},
    };
    for (const Case &c : cases) {
        headless.reset();
        run(QString::fromUtf8(c.script) + QStringLiteral("PRINT \"not reached\"\n"));
        EXPECT_EQ(ex->rterror, RT_IO_ERROR) << c.script;
        const bool alerted = std::any_of(headless.alerts.begin(), headless.alerts.end(), [](const auto &a) {
            return a.title == QStringLiteral("Error: ") && a.text == QStringLiteral("FTDI Chip Interface not found");
        });
        EXPECT_EQ(alerted, c.alert) << c.script;
    }
    run(QStringLiteral("BITS 512\n")); // closing a chip that is not open is fine
    EXPECT_EQ(ex->rterror, NO_RTERROR);
}

} // namespace
