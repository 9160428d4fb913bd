// The keyboard LCD panel through a fake of its library that captures every picture it is given, and the
// joystick through a file of the joystick interface's event records, both as a script meets them in
// tclrun.
#include "links_fixture.h"
#include "tests/support/TestPaths.h"

#include <linux/joystick.h>

#include <set>

using namespace links_test;

namespace {

const QString fake_libs = testpaths::binaryPath(QStringLiteral("/fake_libs"));
constexpr int W = 160;
constexpr int H = 43;
constexpr int PICTURE = W * H;

class Panel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QProcessEnvironment env(const QString &folder) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("LD_LIBRARY_PATH"), fake_libs + QLatin1Char('/') + folder);
        e.insert(QStringLiteral("KOLV_FAKE_LCD_OUT"), tmp.filePath(QStringLiteral("lcd.bin")));
        return e;
    }
    QList<QByteArray> pictures() const
    {
        QFile f(tmp.filePath(QStringLiteral("lcd.bin")));
        QList<QByteArray> list;
        if (!f.open(QIODevice::ReadOnly))
            return list;
        const QByteArray all = f.readAll();
        EXPECT_EQ(all.size() % PICTURE, 0);
        for (qsizetype i = 0; i + PICTURE <= all.size(); i += PICTURE)
            list.append(all.mid(i, PICTURE));
        return list;
    }
    QTemporaryDir tmp;
};

// The panel as the drawing rules make it, dot by dot.
struct Model {
    QByteArray dots = QByteArray(PICTURE, '\0');
    void set(int x, int y, bool lit)
    {
        if (x >= 0 && x < W && y >= 0 && y < H)
            dots[y * W + x] = char(lit ? 255 : 0);
    }
    void fill(int x, int y, int w, int h, bool lit)
    {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                set(i, j, lit);
    }
    // A bar as the panel shows it: the frame through the dot centres (width + 1 dots across), the inside
    // cleared and the level filled from the second dot.
    void bar(int x, int y, int w, int h, int pos)
    {
        fill(x, y, w + 1, 1, true);
        fill(x, y + h, w + 1, 1, true);
        fill(x, y, 1, h + 1, true);
        fill(x + w, y, 1, h + 1, true);
        fill(x + 1, y + 1, w - 2, h - 2, false);
        if (pos > 2 && pos < w)
            fill(x + 1, y + 1, pos - 2, h - 2, true);
    }
};

QString describe(const QByteArray &got, const QByteArray &want)
{
    QString s;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (got[y * W + x] != want[y * W + x] && s.size() < 400)
                s += QStringLiteral("(%1,%2) ").arg(x).arg(y);
    return s;
}

TEST_F(Panel, TextAndBarsReachThePanel)
{
    Tclrun t(tmp);
    const RunResult r = t.run(QStringLiteral("NFORMAT = 1.0\nPRINT G13, \"\\n\"\n"
                                             "LCD CLR\n"
                                             "LCD BAR 150, 5, 20, 10, 20\n"   // moved to x 140; level = width: empty
                                             "LCD BAR -2, -2, 30, 8, 12\n"    // centred: (65, 17)
                                             "LCD BAR -1, 30, 60, 12, 59\n"   // x -1: 53 - 60 is not below 0
                                             "LCD TEXT -2, -2, 9, \"   \"\n"  // clears the box (71, 17, 18, 10)
                                             "LCD TEXT 2, -3, 12, \"Kolv\"\n"),
                              env(QStringLiteral("lcd")));
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("1\n"));
    const QList<QByteArray> p = pictures();
    ASSERT_EQ(p.size(), 6);
    Model m;
    EXPECT_EQ(p[0], m.dots);
    m.bar(140, 5, 20, 10, 20);
    EXPECT_EQ(p[1], m.dots) << qPrintable(describe(p[1], m.dots));
    m.bar(65, 17, 30, 8, 12);
    EXPECT_EQ(p[2], m.dots) << qPrintable(describe(p[2], m.dots));
    m.bar(0, 30, 60, 12, 59);
    EXPECT_EQ(p[3], m.dots) << qPrintable(describe(p[3], m.dots));
    m.fill(71, 17, 18, 10, false);
    EXPECT_EQ(p[4], m.dots) << qPrintable(describe(p[4], m.dots));
    // The text: its box (2, 28, int(4 * 0.7 * 12) = 33, 13) cleared, white letters in and around it, the
    // rest of the panel unchanged.
    int lit = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inText = x >= 2 && x < 2 + 40 && y >= 28 && y < H;
            if (!inText)
                EXPECT_EQ(p[5][y * W + x], m.dots[y * W + x]) << x << "," << y;
            else if (p[5][y * W + x])
                ++lit;
        }
    EXPECT_GT(lit, 20);
}

TEST_F(Panel, WithoutAUsableLibraryNothingIsDrawn)
{
    struct Case {
        const char *what;
        QString folder;
        QList<QPair<QString, QString>> extra;
    } cases[] = {
        {"no library", QStringLiteral("none"), {}},
        {"a library without one of the called entries", QStringLiteral("lcd_partial"), {}},
        {"no panel attached", QStringLiteral("lcd"), {{QStringLiteral("KOLV_FAKE_LCD_DISCONNECTED"), QStringLiteral("1")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment e = env(c.folder);
        for (const auto &[k, v] : c.extra)
            e.insert(k, v);
        Tclrun t(tmp);
        const RunResult r = t.run(QStringLiteral("NFORMAT = 1.0\nPRINT G13, \"\\n\"\nLCD CLR\nLCD BAR 1, 1, 20, 10, 5\n"
                                                 "LCD TEXT 0, 0, 9, \"x\"\nPRINT \"end\\n\"\n"),
                                  e);
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(r.out, QStringLiteral("0\nend\n"));
        EXPECT_TRUE(pictures().isEmpty());
    }
}

// ---- Joystick ----

QByteArray js(uint32_t time, int16_t value, uint8_t type, uint8_t number)
{
    js_event e{time, value, type, number};
    return QByteArray(reinterpret_cast<const char *>(&e), sizeof e);
}

// The driver reports an axis from -32767 to 32767; a script reads 32767 - the position on the interface's
// 0 .. 65535, so the full deflections read 32767 and -32768, the centre 0, and a step beside it one.
TEST(Joystick, ValuesFromTheEventRecords)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The driver's first records describe the state at opening (the init flag), then the changes.
    const QByteArray opening = js(1, 0, JS_EVENT_AXIS | JS_EVENT_INIT, 0) + js(1, 0, JS_EVENT_AXIS | JS_EVENT_INIT, 1) +
                               js(1, 0, JS_EVENT_AXIS | JS_EVENT_INIT, 2) + js(1, 0, JS_EVENT_BUTTON | JS_EVENT_INIT, 0);
    const auto axes = [](int16_t x, int16_t y, int16_t z) {
        return js(5, x, JS_EVENT_AXIS, 0) + js(6, y, JS_EVENT_AXIS, 1) + js(7, z, JS_EVENT_AXIS, 2);
    };
    const QString print = QStringLiteral("PRINT JOYX, \" \", JOYY, \" \", JOYZ, \" \", JOYV, \" \", JOYB, \"\\n\"\n");
    struct Case {
        const char *what;
        QByteArray events; // empty: no device at all
        QString out;
    } cases[] = {
        {"full deflections, buttons and an axis beyond the three",
         opening + axes(-32767, 32767, 1000) + js(8, 1, JS_EVENT_BUTTON, 0) + js(9, 1, JS_EVENT_BUTTON, 3) +
             js(10, 1, JS_EVENT_BUTTON, 5) + js(11, 0, JS_EVENT_BUTTON, 5) + js(12, 77, JS_EVENT_AXIS, 4),
         QStringLiteral("32767 -32768 -1000 -1000 9\n32767 -32768 -1000 -1000 9\n")},
        {"a step beside the centre, one below the driver's range, one beside the positive end",
         opening + axes(1, -32768, 32766), QStringLiteral("-1 32767 -32766 -32766 0\n-1 32767 -32766 -32766 0\n")},
        {"no device: every value keeps its last value", QByteArray(), QStringLiteral("0 0 0 0 0\n0 0 0 0 0\n")},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString device = tmp.filePath(QStringLiteral("js%1").arg(n++));
        if (!c.events.isEmpty()) {
            QFile events(device);
            ASSERT_TRUE(events.open(QIODevice::WriteOnly));
            events.write(c.events);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KOLVENRAST_JOYSTICK"), device);
        Tclrun t(tmp);
        const RunResult r = t.run(QStringLiteral("NFORMAT = 1.0\n") + print + print, env);
        EXPECT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_EQ(r.out, c.out);
    }
}

} // namespace
