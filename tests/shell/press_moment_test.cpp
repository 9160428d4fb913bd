// Each press of the participant's is judged by the moment it was made, in the workbench under openbox,
// driven by xdotool with presses of real length (a key down, the next one a few milliseconds later, then
// the releases): the letters typed right after the key that ends WAIT KEY reach the GETKEY loop that
// follows, and a key pressed early in a long LOCK keeps its moment, so the presentation after the LOCK
// has no response, while the key still waits for a reader that comes later.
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
    QFile f(desk.file(QStringLiteral("moment.tcl")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(script.toUtf8());
    f.close();
    ASSERT_TRUE(desk.start({QStringLiteral("moment.tcl")}));
    desk.keysTo(desk.window(QStringLiteral("moment.tcl")), {"ctrl+r"});
    ASSERT_EQ(nextLine(log, 0).toStdString(), "go");
    const QString screen = desk.window(QStringLiteral("taken"));
    ASSERT_FALSE(screen.isEmpty());
    desk.xdo({"windowactivate", "--sync", screen});
    ASSERT_TRUE(WorkbenchOnDisplay::waitFor([&] { return desk.focus() == screen; }, 20000));
    QThread::msleep(300); // the program takes the keyboard once it has seen the focus come in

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
