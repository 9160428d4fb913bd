// The HTML view under an X server: two WEBVIEW statements show a local HTML file and a page served on
// 127.0.0.1 in the script window; WEBVIEW with width 0 closes the second (the newest) only.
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

// Reads tclrun's output until it holds what, or the time is up.
bool read_until(QProcess &p, QString &text, const QString &what, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!text.contains(what) && t.elapsed() < ms) {
        p.waitForReadyRead(200);
        text += QString::fromUtf8(p.readAllStandardOutput());
        if (p.state() == QProcess::NotRunning)
            break;
    }
    return text.contains(what);
}

// A folder with a green and a blue page; the tests need an X server.
class WebView : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE(tmp.isValid());
        dir = QDir(tmp.path());
        write_page(dir, QStringLiteral("green.html"), "#00ff00");
        write_page(dir, QStringLiteral("blue.html"), "#0000ff");
    }
    QTemporaryDir tmp;
    QDir dir;
};

TEST_F(WebView, AFileAndAServedPageShowAndWidthZeroClosesTheNewest)
{
    // A web server on loopback serving the folder.
    const quint16 port = free_local_port();
    ASSERT_NE(port, 0);
    QProcess server;
    server.setWorkingDirectory(dir.path());
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port), QStringLiteral("--bind"),
                  QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(local_port_answers(port)) << "the web server did not start";

    write_script(dir, QStringLiteral("w.tcl"), QStringLiteral(
        "SET SCREEN 320, 240, 940, 760\n"
        "NEW SCREEN\n"
        "WEBVIEW 10, 10, 100, 100, \"green.html\"\n"
        "WEBVIEW 150, 10, 100, 100, \"http://127.0.0.1:%1/blue.html\"\n"
        "PRINT \"ready\\n\"\n"
        "FOR b1 1 1500 1\n"
        "IF CHKFILE \"close\" = 1\n"
        "THEN BREAK\n"
        "ENDIF\n"
        "PAUSE 0.05\n"
        "NEXT\n"
        "WEBVIEW 0, 0, 0, 0, \"\"\n"
        "PRINT \"closed\\n\"\n"
        "PAUSE 30\n").arg(port));
    QProcess p;
    start_tclrun(p, dir, QStringLiteral("w.tcl"), QString());
    QString text;
    ASSERT_TRUE(read_until(p, text, QStringLiteral("ready"), 30000)) << qPrintable(text + p.readAllStandardError());

    // The pages load in the browser engine's own processes, whose start takes long on a small loaded
    // machine: wait until both show, up to a minute.
    QImage img;
    bool both = false;
    QElapsedTimer t;
    t.start();
    while (!both && t.elapsed() < 60000) {
        QThread::msleep(500);
        img = grab_root(dir);
        if (img.isNull() || img.width() < OX + 320 || img.height() < OY + 240)
            break;
        both = near(img.pixel(OX + 60, OY + 60), GREEN) && near(img.pixel(OX + 200, OY + 60), BLUE);
    }
    if (!img.isNull() && (img.width() < OX + 320 || img.height() < OY + 240)) {
        p.kill();
        GTEST_SKIP() << "the display is too small for the screen's place";
    }
    EXPECT_TRUE(both) << "green " << std::hex << img.pixel(OX + 60, OY + 60) << ", blue "
                      << img.pixel(OX + 200, OY + 60);
    EXPECT_FALSE(near(img.pixel(OX + 130, OY + 60), GREEN) || near(img.pixel(OX + 130, OY + 60), BLUE))
        << "nothing between the views";

    QFile(dir.filePath(QStringLiteral("close"))).open(QIODevice::WriteOnly);
    EXPECT_TRUE(read_until(p, text, QStringLiteral("closed"), 20000));
    QThread::msleep(800);
    img = grab_root(dir);
    p.kill();
    p.waitForFinished();
    server.kill();
    server.waitForFinished();
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(near(img.pixel(OX + 60, OY + 60), GREEN)) << "the first view stays";
    EXPECT_FALSE(near(img.pixel(OX + 200, OY + 60), BLUE)) << "the newest view is closed";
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

// A page closed with width 0 and a new one shown after it: the screen window stays on the display with
// the new page in it, for as long as the run goes on (the screen once vanished a few seconds after the
// second page, leaving the desktop in view), and the closed page's place shows the screen again.
TEST_F(WebView, ANewPageAfterAClosedOneKeepsTheScreen)
{
    write_script(dir, QStringLiteral("w.tcl"), QStringLiteral(
        "SET SCREEN 320, 240, 940, 760\n"
        "NEW SCREEN\n"
        "WEBVIEW 10, 10, 100, 100, \"green.html\"\n"
        "PRINT \"first\\n\"\n"
        "FOR b1 1 1500 1\n"
        "IF CHKFILE \"next\" = 1\n"
        "THEN BREAK\n"
        "ENDIF\n"
        "PAUSE 0.05\n"
        "NEXT\n"
        "WEBVIEW 0, 0, 0, 0, \"\"\n"
        "WEBVIEW 150, 10, 100, 100, \"blue.html\"\n"
        "PRINT \"second\\n\"\n"
        "FOR b1 1 1500 1\n"
        "IF CHKFILE \"done\" = 1\n"
        "THEN BREAK\n"
        "ENDIF\n"
        "PAUSE 0.05\n"
        "NEXT\n"
        "PRINT \"end\\n\"\n"));
    QProcess p;
    start_tclrun(p, dir, QStringLiteral("w.tcl"), QString());
    QString text;
    ASSERT_TRUE(read_until(p, text, QStringLiteral("first"), 30000)) << qPrintable(text + p.readAllStandardError());

    // The browser engine's processes start slowly on a loaded machine: up to a minute for each page.
    auto wait_for = [this](const std::function<bool(const QImage &)> &shown) {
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
    };
    QImage img = wait_for([](const QImage &i) {
        return i.width() >= OX + 320 && i.height() >= OY + 240 && near(i.pixel(OX + 60, OY + 60), GREEN);
    });
    ASSERT_FALSE(img.isNull());
    if (img.width() < OX + 320 || img.height() < OY + 240) {
        p.kill();
        p.waitForFinished();
        GTEST_SKIP() << "the display is too small for the screen's place";
    }
    ASSERT_TRUE(near(img.pixel(OX + 60, OY + 60), GREEN)) << "the first page never showed";
    // The screen's own background, away from both pages.
    const QColor screen = uniform_block(img, OX + 280, OY + 180);
    ASSERT_TRUE(screen.isValid()) << "no screen window at its place";

    QFile(dir.filePath(QStringLiteral("next"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(read_until(p, text, QStringLiteral("second"), 20000)) << qPrintable(text);
    img = wait_for([](const QImage &i) { return near(i.pixel(OX + 200, OY + 60), BLUE); });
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
    QFile(dir.filePath(QStringLiteral("done"))).open(QIODevice::WriteOnly);
    EXPECT_TRUE(read_until(p, text, QStringLiteral("end"), 20000)) << qPrintable(text);
    p.waitForFinished(20000);
    EXPECT_EQ(p.exitCode(), 0) << qPrintable(p.readAllStandardError());
}

// A page shown after a closed one shows nothing of it, not even for the moment before the new page has
// drawn: the second page comes from a server that holds its answer until the test has looked at the page's
// place three times, and every look at that place before the page shows finds no trace of the first page.
TEST_F(WebView, ThePageAfterAClosedOneShowsNothingOfIt)
{
    QFile slow(dir.filePath(QStringLiteral("slow_server.py")));
    ASSERT_TRUE(slow.open(QIODevice::WriteOnly));
    slow.write("import functools, http.server, os, sys, time\n"
               "class Slow(http.server.SimpleHTTPRequestHandler):\n"
               "    def do_GET(self):\n"
               "        end = time.time() + 120\n"
               "        while not os.path.exists(sys.argv[3]) and time.time() < end:\n"
               "            time.sleep(0.05)\n"
               "        super().do_GET()\n"
               "handler = functools.partial(Slow, directory=sys.argv[2])\n"
               "http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), handler).serve_forever()\n");
    slow.close();
    const quint16 port = free_local_port();
    ASSERT_NE(port, 0);
    QProcess server;
    const QString release = dir.filePath(QStringLiteral("release"));
    server.start(QStringLiteral("/usr/bin/python3"), {slow.fileName(), QString::number(port), dir.path(), release});
    ASSERT_TRUE(local_port_answers(port)) << "the web server did not start";

    write_script(dir, QStringLiteral("w.tcl"), QStringLiteral(
        "SET SCREEN 320, 240, 940, 760\n"
        "NEW SCREEN\n"
        "WEBVIEW 10, 10, 100, 100, \"green.html\"\n"
        "PRINT \"first\\n\"\n"
        "FOR b1 1 1500 1\n"
        "IF CHKFILE \"next\" = 1\n"
        "THEN BREAK\n"
        "ENDIF\n"
        "PAUSE 0.05\n"
        "NEXT\n"
        "WEBVIEW 0, 0, 0, 0, \"\"\n"
        "WEBVIEW 150, 10, 100, 100, \"http://127.0.0.1:%1/blue.html\"\n"
        "PRINT \"second\\n\"\n"
        "FOR b1 1 1500 1\n"
        "IF CHKFILE \"done\" = 1\n"
        "THEN BREAK\n"
        "ENDIF\n"
        "PAUSE 0.05\n"
        "NEXT\n").arg(port));
    QProcess p;
    start_tclrun(p, dir, QStringLiteral("w.tcl"), QString());
    QString text;
    ASSERT_TRUE(read_until(p, text, QStringLiteral("first"), 30000)) << qPrintable(text + p.readAllStandardError());

    // The browser engine's processes start slowly on a loaded machine: up to a minute for the first page.
    QImage img;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        img = grab_root(dir);
        if (img.isNull() || img.width() < OX + 320 || img.height() < OY + 240 || near(img.pixel(OX + 60, OY + 60), GREEN))
            break;
        QThread::msleep(300);
    }
    ASSERT_FALSE(img.isNull());
    if (img.width() < OX + 320 || img.height() < OY + 240) {
        p.kill();
        p.waitForFinished();
        GTEST_SKIP() << "the display is too small for the screen's place";
    }
    ASSERT_TRUE(near(img.pixel(OX + 60, OY + 60), GREEN)) << "the first page never showed";

    QFile(dir.filePath(QStringLiteral("next"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(read_until(p, text, QStringLiteral("second"), 20000)) << qPrintable(text);
    // Until the second page has drawn (a minute at most), its place never shows the first page.
    int looks = 0;
    bool blue = false;
    t.restart();
    while (!blue && t.elapsed() < 60000 && !HasFailure()) {
        img = grab_root(dir);
        ASSERT_FALSE(img.isNull());
        ++looks;
        blue = near(img.pixel(OX + 200, OY + 60), BLUE);
        EXPECT_FALSE(near(img.pixel(OX + 200, OY + 60), GREEN)) << "the closed page shows after " << t.elapsed() << " ms";
        if (looks == 3)
            QFile(release).open(QIODevice::WriteOnly); // now the server answers
        if (!blue)
            QThread::msleep(200);
    }
    EXPECT_TRUE(blue) << "the second page never showed";
    EXPECT_GE(looks, 4) << "the second page showed before the server answered";
    EXPECT_FALSE(near(img.pixel(OX + 60, OY + 60), GREEN)) << "the closed page stays in its place";
    QFile(dir.filePath(QStringLiteral("done"))).open(QIODevice::WriteOnly);
    EXPECT_TRUE(p.waitForFinished(20000));
    server.kill();
    server.waitForFinished();
}

} // namespace
