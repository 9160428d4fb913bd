// Quick clicks as a subject makes them, in tclrun's window on an X server of the test's own, worked with
// xdotool: a click whose press and release arrive together (xdotool sends them back to back) is never lost
// between two looks at the mouse. The control wait ends on one away from the controls, MOUSB sees one as
// a press, a push button still reports its own, and the list a pop-up opens is the pop-up's.
#include "screens_test_support.h"
#include "tclrun_process.h"

#include "tests/support/XServer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QRegularExpression>

namespace {

// The next line tclrun prints, or an empty text when none comes within the time (the script still waits).
QString next_line(QProcess &run, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!run.canReadLine() && clock.elapsed() < ms && run.state() != QProcess::NotRunning)
        run.waitForReadyRead(100);
    return QString::fromUtf8(run.readLine()).trimmed();
}

// PRINT writes numbers with the run's decimal sign; the test compares whole numbers.
QString whole(const QString &printed)
{
    return printed.section(QRegularExpression(QStringLiteral("[.,]")), 0, 0);
}

class QuickClicks : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QProcess run;
    QDir dir() const { return QDir(tmp.path()); }

    // Starts tclrun on the script on the display, waits for its "go" and for its window, titled title, to
    // be placed where the script puts it (at 40, 20 of the display: clicks wait for that). True when so.
    bool start(const QString &display, const QString &script, const QString &title)
    {
        write_script(dir(), QStringLiteral("s.tcl"), script);
        start_tclrun(run, dir(), QStringLiteral("s.tcl"), QStringLiteral("xcb"), display);
        const QString go = next_line(run, 30000);
        EXPECT_EQ(go, QStringLiteral("go")) << run.readAllStandardError().toStdString();
        const QString window =
            xdo(display, {"search", "--sync", "--onlyvisible", "--name", u'^' + title + u'$'}).section(u'\n', 0, 0);
        if (go != QLatin1String("go") || window.isEmpty())
            return false;
        QPoint at(-1, -1);
        QElapsedTimer placed;
        placed.start();
        while (at != QPoint(40, 20) && placed.elapsed() < 10000) {
            const QString geometry = xdo(display, {"getwindowgeometry", "--shell", window});
            at = QPoint(QRegularExpression(QStringLiteral("X=(\\d+)")).match(geometry).captured(1).toInt(),
                        QRegularExpression(QStringLiteral("Y=(\\d+)")).match(geometry).captured(1).toInt());
        }
        EXPECT_EQ(at, QPoint(40, 20));
        return at == QPoint(40, 20);
    }
    // The windows of tclrun shown on the display (the list of an open pop-up is one of its own).
    QStringList windows(const QString &display) const
    {
        return xdo(display, {"search", "--onlyvisible", "--pid", QString::number(run.processId())})
            .split(u'\n', Qt::SkipEmptyParts);
    }
};

TEST_F(QuickClicks, EndTheControlWaitAndCountForMousb)
{
    XServer display(QStringLiteral("1024x768x24"), {QStringLiteral("xdotool")});
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    // A push button (id 11) and a pop-up (id 12); the waits have no time limit, so only a click ends them.
    // After each wait the script reads MOUSB until no button counts (a press is held until its release
    // arrives, and a held button would end the next wait too).
    // Then, twice: once no button counts, "ready", and MOUSB polled until a button counts.
    ASSERT_TRUE(start(display.name,
                      QStringLiteral("SET SCREEN 400, 300, 40, 20, \"clicks\"\nNEW SCREEN\nTIMEOUT = 0\n"
                                     "CONTROL \"OK\", 10, 10, 80, 24, 12, 0, 7, 1, 11, 0, 0\n"
                                     "CONTROL \"\", 10, 60, 120, 24, 12, 0, 7, 5, 12, 128, 0, 0, -5, 10, 5, 5\n"
                                     "PRINT \"go\\n\"\n"
                                     "FOR b100 1 6 1\nb99 = CONTROLS\n:up\nb97 = MOUSB\nIF b97 > 0 GOTO :up\n"
                                     "PRINT b99, \" \", b5, \"\\n\"\nNEXT\n"
                                     "FOR b100 1 2 1\n:free\nb97 = MOUSB\nIF b97 > 0 GOTO :free\nPRINT \"ready\\n\"\n"
                                     ":poll\nb98 = MOUSB\nIF b98 = 0 GOTO :poll\n"
                                     "PRINT \"m \", b98, \"\\n\"\nNEXT\nEND\n"),
                      QStringLiteral("clicks")));
    const int wx = 40, wy = 20;
    auto windows = [&] { return QuickClicks::windows(display.name); };
    // A quick click (press and release sent together) at a point of the window.
    auto click = [&](int x, int y, const char *button = "1") {
        xdo(display.name, {"mousemove", "--sync", QString::number(wx + x), QString::number(wy + y)});
        xdo(display.name, {"click", button});
    };

    struct Step {
        const char *what;
        std::function<void()> work;
        const char *expected; // id and the pop-up's variable
    };
    const Step steps[] = {
        {"a quick click on the push button", [&] { click(50, 22); }, "11 0"},
        {"a quick click away from the controls", [&] { click(300, 250); }, "0 0"},
        {"the push button again: the click before counts no more", [&] { click(50, 22); }, "11 0"},
        {"a quick click away again", [&] { click(200, 150); }, "0 0"},
        // The pop-up opens its list on the press (the quick release leaves it open); the press is the
        // pop-up's, and the wait goes on until an item is chosen (the second, with the keys).
        {"a quick click on a pop-up, then an item chosen",
         [&] {
             const qsizetype before = windows().size();
             click(60, 72);
             QElapsedTimer shown;
             shown.start();
             while (windows().size() <= before && shown.elapsed() < 10000)
                 QThread::msleep(20);
             xdo(display.name, {"key", "--delay", "50", "Down", "Return"});
         },
         "12 2"},
        {"a press of a moment held", [&] {
             xdo(display.name, {"mousemove", "--sync", QString::number(wx + 300), QString::number(wy + 200)});
             xdo(display.name, {"mousedown", "1"});
             QThread::msleep(60);
             xdo(display.name, {"mouseup", "1"});
         },
         "0"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.work();
        const QString line = next_line(run);
        ASSERT_FALSE(line.isEmpty()) << "the wait did not end";
        const QStringList parts = line.split(u' ');
        ASSERT_EQ(parts.size(), 2) << line.toStdString();
        if (QByteArray(s.expected) == "0") {
            EXPECT_EQ(whole(parts[0]), QStringLiteral("0"));
        } else {
            EXPECT_EQ(whole(parts[0]) + u' ' + whole(parts[1]), QString::fromLatin1(s.expected));
        }
    }
    // MOUSB, once no button counts any more: a quick left click gives 1, a quick right click 2.
    for (const char *button : {"1", "3"}) {
        SCOPED_TRACE(button);
        ASSERT_EQ(next_line(run), QStringLiteral("ready"));
        click(*button == '1' ? 300 : 250, 250, button);
        EXPECT_EQ(whole(next_line(run)), QLatin1String(*button == '1' ? "m 1" : "m 2"));
    }
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
}

// The list a pop-up of numbers opens (list code -5: count 10, from 5 in steps of 5) shows each number in its
// row: the list window grabbed from the display (ImageMagick's import) has ink in every one of its ten rows,
// "5" less of it than "10". Chosen with the keys, the second item writes 2.
TEST_F(QuickClicks, NumberListShowsItsNumbers)
{
    XServer display(QStringLiteral("1024x768x24"), {QStringLiteral("xdotool"), QStringLiteral("import")});
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick";
    ASSERT_TRUE(start(display.name,
                      QStringLiteral("SET SCREEN 400, 400, 40, 20, \"list\"\nNEW SCREEN\nTIMEOUT = 0\n"
                                     "CONTROL \"\", 10, 10, 120, 24, 12, 0, 7, 5, 12, 128, 0, 0, -5, 10, 5, 5\n"
                                     "PRINT \"go\\n\"\nb99 = CONTROLS\nPRINT b99, \" \", b5, \"\\n\"\nEND\n"),
                      QStringLiteral("list")));
    const int wx = 40, wy = 20;
    auto windows = [&] { return QuickClicks::windows(display.name); };
    const QStringList before = windows();
    xdo(display.name, {"mousemove", "--sync", QString::number(wx + 60), QString::number(wy + 22)});
    xdo(display.name, {"click", "1"});
    QString list;
    QElapsedTimer shown;
    shown.start();
    while (list.isEmpty() && shown.elapsed() < 10000) {
        for (const QString &w : windows())
            if (!before.contains(w))
                list = w;
        QThread::msleep(20);
    }
    ASSERT_FALSE(list.isEmpty()) << "no list opened";
    // The list is drawn once it is mapped; grabbed until it shows more than one colour.
    const QString file = dir().filePath(QStringLiteral("list.png"));
    QImage img;
    QElapsedTimer drawn;
    drawn.start();
    auto colours = [](const QImage &i) {
        QSet<QRgb> seen;
        for (int y = 0; y < i.height(); y += 2)
            for (int x = 0; x < i.width(); x += 2)
                seen.insert(i.pixel(x, y));
        return seen.size();
    };
    do {
        QProcess grab;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.name);
        grab.setProcessEnvironment(env);
        grab.start(QStringLiteral("import"), {QStringLiteral("-window"), list, file});
        ASSERT_TRUE(grab.waitForFinished(15000));
        img = QImage(file);
    } while ((img.isNull() || colours(img) < 3) && drawn.elapsed() < 10000);
    ASSERT_FALSE(img.isNull());
    ASSERT_GE(img.height(), 10 * 10) << "ten rows of text";
    // Ten bands of equal height inside the list's frame; a band's ink is what differs from its commonest
    // colour, counted by columns.
    const int frame = 2, bandHeight = (img.height() - 2 * frame) / 10;
    std::vector<int> inkColumns;
    for (int band = 0; band < 10; ++band) {
        const int top = frame + band * bandHeight;
        QHash<QRgb, int> count;
        for (int y = top; y < top + bandHeight; ++y)
            for (int x = frame; x < img.width() - frame; ++x)
                ++count[img.pixel(x, y)];
        QRgb ground = 0;
        int most = 0;
        for (auto it = count.cbegin(); it != count.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                ground = it.key();
            }
        int columns = 0;
        for (int x = frame + 2; x < img.width() - frame - 2; ++x) {
            bool ink = false;
            for (int y = top + 2; y < top + bandHeight - 2 && !ink; ++y) {
                const QColor c(img.pixel(x, y)), g(ground);
                ink = std::abs(c.red() - g.red()) + std::abs(c.green() - g.green()) + std::abs(c.blue() - g.blue()) > 150;
            }
            columns += ink ? 1 : 0;
        }
        inkColumns.push_back(columns);
        EXPECT_GT(columns, 2) << "row " << band << " shows no number";
    }
    EXPECT_LT(inkColumns[0], inkColumns[1]) << "\"5\" is narrower than \"10\"";
    xdo(display.name, {"key", "--delay", "50", "Down", "Return"});
    const QStringList parts = next_line(run).split(u' ');
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(whole(parts[0]) + u' ' + whole(parts[1]), QStringLiteral("12 2"));
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
}

} // namespace
