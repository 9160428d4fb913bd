// The HTML view under an X server: WEBVIEW statements show local HTML files and pages served on 127.0.0.1
// in the script window, WEBVIEW with width 0 closes the newest, and a page shown after a closed one keeps
// the screen and shows nothing of the closed page. The browser engine starts once, in one run that goes
// through every case in turn: its start is the longest part of a case on a loaded machine.
#include "root_grab.h"
#include "tests/support/LocalServer.h"

#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace {

bool near(QRgb got, QColor want, int tolerance = 16)
{
    return colours_near(got, want, tolerance);
}

constexpr int OX = 940, OY = 760;
const QColor GREEN(0, 255, 0), BLUE(0, 0, 255);

void write_page(const QDir &dir, const QString &name, const char *colour)
{
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("<html><body style=\"margin:0;background:") + colour + "\"></body></html>\n");
}

// The colour of a 4 x 4 block of the picture at (x, y) when the block is of one colour (a window's
// background, not the root window's pattern); an invalid colour otherwise.
QColor uniform_block(const QImage &img, int x, int y)
{
    if (img.isNull() || x + 4 > img.width() || y + 4 > img.height())
        return QColor();
    const QRgb c = img.pixel(x, y);
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx)
            if (img.pixel(x + dx, y + dy) != c)
                return QColor();
    return QColor(c);
}

// A script that waits, after printing what, until the test makes the file name in its folder (ten minutes
// at most: the test takes its time on a loaded machine, and the script must not go on without it).
QString wait_for_file(const QString &what, const QString &name)
{
    return QStringLiteral("PRINT \"%1\\n\"\n"
                          "FOR b1 1 12000 1\n"
                          "IF CHKFILE \"%2\" = 1\n"
                          "THEN BREAK\n"
                          "ENDIF\n"
                          "PAUSE 0.05\n"
                          "NEXT\n")
        .arg(what, name);
}

// A folder with a green and a blue page, served on loopback by a server that holds every answer under
// /held/ until the folder has the file "release". The tests need an X server.
class WebView : public OnDisplayTest {
protected:
    void SetUp() override
    {
        OnDisplayTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        write_page(dir, QStringLiteral("green.html"), "#00ff00");
        write_page(dir, QStringLiteral("blue.html"), "#0000ff");
        QFile code(dir.filePath(QStringLiteral("server.py")));
        ASSERT_TRUE(code.open(QIODevice::WriteOnly));
        code.write("import functools, http.server, os, sys, time\n"
                   "class Server(http.server.SimpleHTTPRequestHandler):\n"
                   "    def do_GET(self):\n"
                   "        if self.path.startswith('/held/'):\n"
                   "            end = time.time() + 600\n"
                   "            while not os.path.exists(sys.argv[3]) and time.time() < end:\n"
                   "                time.sleep(0.05)\n"
                   "            self.path = self.path[len('/held'):]\n"
                   "        super().do_GET()\n"
                   "handler = functools.partial(Server, directory=sys.argv[2])\n"
                   "http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), handler).serve_forever()\n");
        code.close();
        port = free_local_port();
        ASSERT_NE(port, 0);
        server.start(QStringLiteral("/usr/bin/python3"),
                     {code.fileName(), QString::number(port), dir.path(), dir.filePath(QStringLiteral("release"))});
        ASSERT_TRUE(local_port_answers(port)) << "the web server did not start";
    }
    void TearDown() override
    {
        if (run.state() != QProcess::NotRunning) {
            run.kill();
            run.waitForFinished();
        }
        server.kill();
        server.waitForFinished();
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path); }
    void make(const QString &name) const { QFile(dir.filePath(name)).open(QIODevice::WriteOnly); }
    // Grabs the display until shown holds or a minute has passed (the browser engine's processes load a
    // page slowly on a loaded machine); the last grab.
    QImage grab_until(const std::function<bool(const QImage &)> &shown) const
    {
        QImage img;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            img = grab_root(dir);
            if (img.isNull() || shown(img))
                break;
            QThread::msleep(300);
        }
        return img;
    }

    quint16 port = 0;
    QProcess server, run;
};

// One run through every case, each waiting for the test's sign to go on. Width 0 closes only the newest
// view, so the cases come in the order in which each closes the page the next one needs gone:
// - a page closed with width 0 and a new one shown after it: the screen stays on the display with the new
//   page in it for as long as the run goes on (the screen once vanished a few seconds after the second
//   page, leaving the desktop in view), and the closed page's place shows the screen again;
// - a page shown after a closed one shows nothing of it, not even for the moment before the new page has
//   drawn: the page comes from the server only once the test has looked at its place three times, and
//   every look before it shows finds no trace of the closed page;
// - a local file and a served page show side by side; width 0 closes the newest only.
TEST_F(WebView, PagesShowCloseAndFollowOneAnother)
{
    write_script(dir, QStringLiteral("w.tcl"),
                 QStringLiteral("SET SCREEN 320, 240, 940, 760\n"
                                "NEW SCREEN\n"
                                "WEBVIEW 10, 10, 100, 100, \"green.html\"\n") +
                     wait_for_file(QStringLiteral("first"), QStringLiteral("next")) +
                     QStringLiteral("WEBVIEW 0, 0, 0, 0, \"\"\n"
                                    "WEBVIEW 150, 10, 100, 100, \"blue.html\"\n") +
                     wait_for_file(QStringLiteral("second"), QStringLiteral("held")) +
                     QStringLiteral("WEBVIEW 0, 0, 0, 0, \"\"\n"
                                    "WEBVIEW 10, 10, 100, 100, \"%1\"\n")
                         .arg(url(QStringLiteral("held/green.html"))) +
                     wait_for_file(QStringLiteral("third"), QStringLiteral("both")) +
                     QStringLiteral("WEBVIEW 0, 0, 0, 0, \"\"\n"
                                    "WEBVIEW 10, 10, 100, 100, \"green.html\"\n"
                                    "WEBVIEW 150, 10, 100, 100, \"%1\"\n")
                         .arg(url(QStringLiteral("blue.html"))) +
                     wait_for_file(QStringLiteral("fourth"), QStringLiteral("close")) +
                     QStringLiteral("WEBVIEW 0, 0, 0, 0, \"\"\n") + // the served page, the newest
                     wait_for_file(QStringLiteral("closed"), QStringLiteral("done")) +
                     QStringLiteral("PRINT \"end\\n\"\n"));
    start_tclrun(run, dir, QStringLiteral("w.tcl"), QString());
    QString text;
    // The browser engine starts with the first WEBVIEW, which takes long on a small loaded machine.
    ASSERT_TRUE(read_until(run, text, QStringLiteral("first"), 120000)) << qPrintable(text + run.readAllStandardError());

    {
        SCOPED_TRACE("a new page after a closed one keeps the screen");
        QImage img = grab_until([](const QImage &i) {
            return i.width() < OX + 320 || i.height() < OY + 240 || near(i.pixel(OX + 60, OY + 60), GREEN);
        });
        ASSERT_FALSE(img.isNull());
        if (img.width() < OX + 320 || img.height() < OY + 240)
            GTEST_SKIP() << "the display is too small for the screen's place";
        ASSERT_TRUE(near(img.pixel(OX + 60, OY + 60), GREEN)) << "the first page never showed";
        // The screen's own background, away from every page.
        const QColor screen = uniform_block(img, OX + 280, OY + 180);
        ASSERT_TRUE(screen.isValid()) << "no screen window at its place";

        make(QStringLiteral("next"));
        ASSERT_TRUE(read_until(run, text, QStringLiteral("second"), 60000)) << qPrintable(text);
        img = grab_until([](const QImage &i) { return near(i.pixel(OX + 200, OY + 60), BLUE); });
        EXPECT_TRUE(near(img.pixel(OX + 200, OY + 60), BLUE)) << "the second page never showed";
        // Ten seconds more of the run and at least five looks (a grab of the display may take seconds on a
        // loaded machine): every look finds the screen with the second page and without the first.
        QElapsedTimer t;
        t.start();
        int looks = 0;
        while ((t.elapsed() < 10000 || looks < 5) && !HasFailure()) {
            QThread::msleep(500);
            img = grab_root(dir);
            ASSERT_FALSE(img.isNull());
            ++looks;
            EXPECT_EQ(uniform_block(img, OX + 280, OY + 180), screen) << "the screen is gone after " << t.elapsed() << " ms";
            EXPECT_TRUE(near(img.pixel(OX + 200, OY + 60), BLUE)) << "the second page is gone after " << t.elapsed() << " ms";
            EXPECT_FALSE(near(img.pixel(OX + 60, OY + 60), GREEN)) << "the closed page shows";
        }
        EXPECT_GE(looks, 5);
    }

    {
        SCOPED_TRACE("the page after a closed one shows nothing of it");
        make(QStringLiteral("held"));
        ASSERT_TRUE(read_until(run, text, QStringLiteral("third"), 60000)) << qPrintable(text);
        // Until the held page has drawn (a minute at most), its place never shows the closed page.
        QImage img;
        int looks = 0;
        bool green = false;
        QElapsedTimer t;
        t.start();
        while (!green && t.elapsed() < 60000 && !HasFailure()) {
            img = grab_root(dir);
            ASSERT_FALSE(img.isNull());
            ++looks;
            green = near(img.pixel(OX + 60, OY + 60), GREEN);
            EXPECT_FALSE(near(img.pixel(OX + 60, OY + 60), BLUE)) << "the closed page shows after " << t.elapsed() << " ms";
            if (looks == 3)
                make(QStringLiteral("release")); // now the server answers
            if (!green)
                QThread::msleep(200);
        }
        EXPECT_TRUE(green) << "the held page never showed";
        EXPECT_GE(looks, 4) << "the held page showed before the server answered";
        EXPECT_FALSE(near(img.pixel(OX + 200, OY + 60), BLUE)) << "the closed page stays in its place";
    }

    {
        SCOPED_TRACE("a file and a served page, then width 0");
        make(QStringLiteral("both"));
        ASSERT_TRUE(read_until(run, text, QStringLiteral("fourth"), 60000)) << qPrintable(text);
        QImage img = grab_until([](const QImage &i) {
            return near(i.pixel(OX + 60, OY + 60), GREEN) && near(i.pixel(OX + 200, OY + 60), BLUE);
        });
        ASSERT_FALSE(img.isNull());
        EXPECT_TRUE(near(img.pixel(OX + 60, OY + 60), GREEN) && near(img.pixel(OX + 200, OY + 60), BLUE))
            << "green " << std::hex << img.pixel(OX + 60, OY + 60) << ", blue " << img.pixel(OX + 200, OY + 60);
        EXPECT_FALSE(near(img.pixel(OX + 130, OY + 60), GREEN) || near(img.pixel(OX + 130, OY + 60), BLUE))
            << "nothing between the views";

        make(QStringLiteral("close"));
        ASSERT_TRUE(read_until(run, text, QStringLiteral("closed"), 60000)) << qPrintable(text);
        QThread::msleep(800);
        img = grab_root(dir);
        ASSERT_FALSE(img.isNull());
        EXPECT_TRUE(near(img.pixel(OX + 60, OY + 60), GREEN)) << "the first view stays";
        EXPECT_FALSE(near(img.pixel(OX + 200, OY + 60), BLUE)) << "the newest view is closed";
    }

    make(QStringLiteral("done"));
    EXPECT_TRUE(read_until(run, text, QStringLiteral("end"), 60000)) << qPrintable(text);
    EXPECT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << qPrintable(run.readAllStandardError());
}

} // namespace
