// Each press of the participant's is judged by the moment it was made, in the workbench under openbox,
// driven by xdotool with presses of real length (a key down, the next one a few milliseconds later, then
// the releases): the letters typed right after the key that ends WAIT KEY reach the GETKEY loop that
// follows, and a key pressed early in a long LOCK keeps its moment, so the presentation after the LOCK
// has no response, while the key still waits for a reader that comes later. What is pressed after the press
// that answered a wait goes where it would go with no wait asking, and a loop of short recording waits
// loses no response.
#include "tests/support/TestPaths.h"
#include "tests/support/WorkbenchOnDisplay.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

namespace {

// The lines of the script's log so far, numbers whole ("g 99,0000" is "g 99").
QStringList logLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromLatin1(f.readAll());
    text.replace(QRegularExpression(QStringLiteral("(-?\\d+)[.,]\\d+")), QStringLiteral("\\1"));
    QStringList lines = text.split(u'\n');
    lines.removeLast(); // what follows the last line end is not whole yet
    for (QString &line : lines)
        line = line.trimmed();
    return lines;
}

// Waits up to 20 s for the log to hold more than `count` lines; the line after the first `count`, or an
// empty text. Looks every few milliseconds: the test presses keys a known time after the script wrote.
QString nextLine(const QString &path, qsizetype count)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        const QStringList lines = logLines(path);
        if (lines.size() > count)
            return lines[count];
        QThread::msleep(3);
    }
    return QString();
}

// The character codes of a word as the script saves them ("g 99 97 116").
QString codesOf(const QString &word)
{
    QString codes = QStringLiteral("g");
    for (const QChar c : word)
        codes += QLatin1Char(' ') + QString::number(c.unicode());
    return codes;
}

// Writes the script as the document `name`, runs it from its window and, once the script has logged "go",
// gives the keyboard to its screen "taken": that screen's window, or an empty text (the failure told).
QString runOnScreen(WorkbenchOnDisplay &desk, const QString &name, const QString &script, const QString &log)
{
    QFile f(desk.file(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(script.toUtf8()) != script.toUtf8().size()) {
        ADD_FAILURE() << "cannot write " << name.toStdString();
        return {};
    }
    f.close();
    if (!desk.start({name})) {
        ADD_FAILURE() << "the document does not open: " << desk.names();
        return {};
    }
    desk.keysTo(desk.window(name), {"ctrl+r"});
    if (nextLine(log, 0) != QStringLiteral("go")) {
        ADD_FAILURE() << "the script does not run: " << desk.names();
        return {};
    }
    const QString screen = desk.window(QStringLiteral("taken"));
    if (screen.isEmpty())
        return {};
    desk.xdo({"windowactivate", "--sync", screen});
    if (!WorkbenchOnDisplay::waitFor([&] { return desk.focus() == screen; }, 20000)) {
        ADD_FAILURE() << "the screen does not take the keyboard";
        return {};
    }
    QThread::msleep(300); // the program takes the keyboard once it has seen the focus come in
    return screen;
}

} // namespace

// The start key, then a word whose first letter goes down 2 to 6 ms after it (before the start key comes
// up), its letters 30 ms apart and held 40 ms each, then Return: round after round GETKEY reads every word
// whole. Then a key pressed about 150 ms into LOCK 1500 (handled 1.3 s later) is no response of the
// recording after the LOCK; the same press during a second LOCK waits for the CHKKEY after it.
TEST(PressMomentTest, AWaitEndsAtItsPressAndAPressKeepsItsMomentThroughALock)
{
    WorkbenchOnDisplay desk({QStringLiteral("xdotool"), QStringLiteral("xprop")});
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and openbox " << desk.whyNot().toStdString();
    const QString log = desk.file(QStringLiteral("log.txt"));
    constexpr int rounds = 15;
    const auto save = [&log](const QString &items) {
        return QStringLiteral("APPEND \"%1\"\nSAVE %2, ENDLINE\nCLOSE OUTPUT\n").arg(log, items);
    };
    const QString script =
        QStringLiteral("SET SCREEN 400, 300, 40, 20, \"taken\"\nNEW SCREEN\nOUTPUT \"%1\"\nSAVE \"go\", ENDLINE\n"
                       "CLOSE OUTPUT\nb1 = 0\n:round\nb1 = b1 + 1\n")
            .arg(log) +
        save(QStringLiteral("\"w \", b1")) +
        QStringLiteral("WAIT KEY\nAPPEND \"%1\"\nSAVE \"g\"\n:letter\nb2 = GETKEY\nIF b2 = 13 GOTO :word\nSAVE \" \", b2\n"
                       "GOTO :letter\n:word\nSAVE ENDLINE\nCLOSE OUTPUT\nIF b1 < %2 GOTO :round\n")
            .arg(log)
            .arg(rounds) +
        save(QStringLiteral("\"lock\"")) + QStringLiteral("LOCK 1500\nRRTIME\nTICKS -1000\n") +
        save(QStringLiteral("\"r \", TKEY")) + save(QStringLiteral("\"lock\"")) +
        QStringLiteral("LOCK 1500\nb3 = CHKKEY\n") + save(QStringLiteral("\"c \", b3"));
    const QString screen = runOnScreen(desk, QStringLiteral("moment.tcl"), script, log);
    ASSERT_FALSE(screen.isEmpty());

    const QStringList words = {"cat", "dog", "sun", "pen", "kit"};
    qsizetype line = 1;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(nextLine(log, line++).toStdString(), QStringLiteral("w %1").arg(round).toStdString());
        const QString word = words[round % words.size()];
        // One xdotool for the whole gesture, so that the gaps are the display's and not a program start's.
        const QString gap = QStringLiteral("0.00%1").arg(2 + round % 5);
        QStringList chain = {"keydown", "--delay", "0", "space", "sleep", gap};
        for (qsizetype i = 0; i < word.size(); ++i) {
            chain << "keydown" << "--delay" << "0" << word.mid(i, 1);
            if (i == 0)
                chain << "keyup" << "--delay" << "0" << "space";
            chain << "sleep" << "0.04" << "keyup" << "--delay" << "0" << word.mid(i, 1);
        }
        chain << "sleep" << "0.03" << "key" << "--delay" << "0" << "Return";
        desk.xdo(chain);
        EXPECT_EQ(nextLine(log, line++).toStdString(), codesOf(word).toStdString()) << "word " << word.toStdString() << ", gap " << gap.toStdString();
    }

    // 150 ms into each LOCK, a press of 40 ms.
    const auto pressDuringLock = [&] {
        ASSERT_EQ(nextLine(log, line++).toStdString(), "lock");
        QThread::msleep(150);
        desk.xdo({"keydown", "--delay", "0", "k", "sleep", "0.04", "keyup", "--delay", "0", "k"});
    };
    pressDuringLock();
    EXPECT_EQ(nextLine(log, line++).toStdString(), "r 0") << "a press made before the presentation answered it";
    pressDuringLock();
    EXPECT_EQ(nextLine(log, line++).toStdString(), "c 107") << "the press made while nothing asked is the next reader's";
}

// The presses around a wait's answer, as a participant makes them on a busy machine. Each gesture is made
// while the program cannot handle input (a LOCK, or the workbench held still as a long computation of its
// own would hold it), so that the program handles all of it in one pass.
// - A presentation read by a loop of one-millisecond recording waits: a key pressed after RRTIME, during
//   LOCK 2500, is handled by the slice with which the first wait of the loop begins. It is the response,
//   its reaction time the key's own moment.
// - A control wait with TIMEOUT 0 (the screen's "+" unused): a click away from the controls, and a letter
//   3 to 6 ms after it. The click ends the wait; the letter is read by the GETKEY after it.
// - WAIT KEY with the id field focused: the space answers it, the first letter of the id goes down 2 ms
//   after it; the rest of the id and Return are typed once the control wait asks. The field holds the
//   whole id.
TEST(PressMomentTest, WhatIsPressedAfterAWaitsAnswerGoesWhereItWouldGoAndAShortRecordingLosesNoResponse)
{
    WorkbenchOnDisplay desk({QStringLiteral("xdotool"), QStringLiteral("xprop")});
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and openbox " << desk.whyNot().toStdString();
    const QString log = desk.file(QStringLiteral("log.txt"));
    constexpr int trials = 6, clicks = 4, ids = 4;
    const auto save = [&log](const QString &items) {
        return QStringLiteral("APPEND \"%1\"\nSAVE %2, ENDLINE\nCLOSE OUTPUT\n").arg(log, items);
    };
    const QString script =
        QStringLiteral("SET SCREEN 400, 300, 40, 20, \"taken\"\nNEW SCREEN\nTIMEOUT = 0\nOPTIONS = 0\n"
                       "CONTROL \"+\", 10, 10, 80, 24, 12, 0, 7, 1, 11, 0, 0\nOUTPUT \"%1\"\nSAVE \"go\", ENDLINE\n"
                       "CLOSE OUTPUT\nb1 = 0\n:trial\nb1 = b1 + 1\nRRTIME\n")
            .arg(log) +
        save(QStringLiteral("\"p \", b1")) +
        QStringLiteral("LOCK 2500\nTIME = 0\n:lp\nTICKS -1\nIFNE TKEY GOTO :ld\nIF TIME < 3000 GOTO :lp\n:ld\n") +
        save(QStringLiteral("\"r \", TKEY, \" \", TTIME")) +
        QStringLiteral("IF b1 < %1 GOTO :trial\nb1 = 0\n:click\nb1 = b1 + 1\n").arg(trials) +
        save(QStringLiteral("\"q \", b1")) + QStringLiteral("b2 = CONTROLS\nb3 = GETKEY\n") +
        save(QStringLiteral("\"c \", b2, \" \", b3")) +
        QStringLiteral("IF b1 < %1 GOTO :click\nb1 = 0\n:id\nb1 = b1 + 1\nKILL CONTROLS\ns3 = \"\"\n"
                       "CONTROL \"\", 150, 50, 200, 24, 12, 0, 7, 3, 51, 3, 0\nCOPT 1, 12, \"\", 0, 0\n")
            .arg(clicks) +
        save(QStringLiteral("\"k \", b1")) + QStringLiteral("WAIT KEY\nb2 = CONTROLS\n") +
        save(QStringLiteral("\"f \", b2, \" \", s3")) + QStringLiteral("IF b1 < %1 GOTO :id\n").arg(ids);
    const QString screen = runOnScreen(desk, QStringLiteral("answer.tcl"), script, log);
    ASSERT_FALSE(screen.isEmpty());

    qsizetype line = 1;
    for (int trial = 1; trial <= trials; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        ASSERT_EQ(nextLine(log, line++).toStdString(), QStringLiteral("p %1").arg(trial).toStdString());
        QThread::msleep(150);
        desk.xdo({"keydown", "--delay", "0", "k", "sleep", "0.04", "keyup", "--delay", "0", "k"});
        const QStringList got = nextLine(log, line++).split(u' ');
        ASSERT_EQ(got.size(), 3) << got.join(u' ').toStdString();
        EXPECT_EQ(got[1].toStdString(), "107") << "the response was lost";
        // Pressed 150 ms after the presentation was told, during the LOCK: never its end.
        EXPECT_GE(got[2].toInt(), 140);
        EXPECT_LT(got[2].toInt(), 2500) << "the reaction time is not the press's own";
    }

    // The pointer on the screen, away from "+".
    desk.xdo({"mousemove", "--window", screen, "--sync", "200", "200"});
    for (int click = 1; click <= clicks; ++click) {
        SCOPED_TRACE(testing::Message() << "click " << click);
        ASSERT_EQ(nextLine(log, line++).toStdString(), QStringLiteral("q %1").arg(click).toStdString());
        QThread::msleep(300); // the control wait asks
        const QString gap = QStringLiteral("0.00%1").arg(3 + click % 4);
        desk.whileHeld([&] { desk.xdo({"click", "1", "sleep", gap, "keydown", "--delay", "0", "z", "sleep", "0.04", "keyup", "--delay", "0", "z"}); });
        QString got = nextLine(log, line);
        if (got.isEmpty()) {
            // The letter went nowhere and GETKEY still waits: another letter lets the script go on.
            desk.xdo({"key", "x"});
            got = nextLine(log, line);
        }
        ++line;
        EXPECT_EQ(got.toStdString(), "c 0 122") << "gap " << gap.toStdString();
    }

    const QStringList typed = {"q44", "r57", "s12", "t90"};
    for (int id = 1; id <= ids; ++id) {
        SCOPED_TRACE(testing::Message() << "id " << id);
        ASSERT_EQ(nextLine(log, line++).toStdString(), QStringLiteral("k %1").arg(id).toStdString());
        QThread::msleep(300); // WAIT KEY asks
        const QString word = typed[id - 1];
        const QString gap = QStringLiteral("0.00%1").arg(1 + id % 3);
        desk.whileHeld([&] {
            desk.xdo({"keydown", "--delay", "0", "space", "sleep", gap, "keydown", "--delay", "0", word.left(1), "keyup",
                      "--delay", "0", "space", "sleep", "0.04", "keyup", "--delay", "0", word.left(1)});
        });
        QThread::msleep(300); // the control wait asks
        QStringList rest = {"key", "--delay", "40"};
        for (const QChar c : word.mid(1))
            rest << QString(c);
        desk.xdo(rest << "Return");
        EXPECT_EQ(nextLine(log, line++).toStdString(), QStringLiteral("f 51 %1").arg(word).toStdString()) << "gap " << gap.toStdString();
    }
}
