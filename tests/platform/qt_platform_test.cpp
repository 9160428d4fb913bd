// The Qt platform: the background timer in modal loops, run-loop slices, alerts and the key queue.
#include "platform/QtPlatform.h"
#include "tests/support/OffscreenApp.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <vector>

#include <gtest/gtest.h>

namespace {

// Widget tests never need a display server. One application for the whole test program.
void app()
{
    ensureApp();
}

// Once a modal widget is up (showing a window may take a while), inspects it and closes it ms later, or
// as soon as `enough` says so after that (a loaded machine gives the modal loop fewer turns; the wait is
// for what the test needs to see, not for a fixed time).
void close_modal_after(int ms, std::function<void(QWidget *)> inspect = {}, std::function<bool()> enough = {})
{
    auto *poll = new QTimer;
    auto *since = new QElapsedTimer;
    QObject::connect(poll, &QTimer::timeout, [=] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            return;
        if (!since->isValid()) {
            since->start();
            return;
        }
        if (since->elapsed() < ms && !(enough && enough()))
            return;
        if (inspect)
            inspect(w);
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->done(0);
        else
            w->close();
        poll->stop();
        poll->deleteLater();
        delete since;
    });
    poll->start(5);
}

} // namespace

TEST(QtPlatform, BackgroundTimerFiresWhileAnAlertIsUp)
{
    app();
    platform::QtPlatform p(QString{});
    int fired = 0; // while the alert is up
    p.startRepeatingTimer(10, [&] { fired += QApplication::activeModalWidget() != nullptr; });
    QStringList shown;
    close_modal_after(
        20000,
        [&](QWidget *w) {
            for (QLabel *l : w->findChildren<QLabel *>())
                if (!l->text().isEmpty()) {
                    shown << l->text();
                    EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
                }
        },
        [&] { return fired >= 3; });
    p.alert(QStringLiteral("Runtimer Error near line: 3!"), QStringLiteral("<b>100%</b> %d"));
    EXPECT_GE(fired, 3) << "the timer fires in the alert's modal loop";
    EXPECT_TRUE(shown.contains(QStringLiteral("<b>100%</b> %d"))) << shown.join(QLatin1Char('|')).toStdString();
    p.stopRepeatingTimer();
}

TEST(QtPlatform, RunLoopSliceRunsUntilItsTimeAndStopsEarlierWithoutOne)
{
    app();
    platform::QtPlatform p(QString{});
    int fired = 0;
    p.startRepeatingTimer(10, [&] { ++fired; });
    QElapsedTimer t;
    t.start();
    p.runLoopSlice(0.05);
    EXPECT_GE(t.elapsed(), 49);
    EXPECT_GE(fired, 1); // five periods on an idle machine; a loaded one may give the slice fewer turns
    p.stopRepeatingTimer();
    t.restart();
    p.runLoopSlice();
    // Without a time the slice handles what is due and returns: it must not sit out a timer period.
    // The bound is loose so a loaded machine cannot fail it.
    EXPECT_LT(t.elapsed(), 1000);
}

TEST(QtPlatform, KeysAndClicksAreQueuedOnceAndFlushed)
{
    app();
    platform::QtPlatform p(QString{});
    QWidget parent;
    QWidget child(&parent);
    // A key that the child ignores travels on to its parent: it still counts once.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&child, &key);
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QApplication::sendEvent(&child, &shift); // no character: not a key for the scripts
    EXPECT_EQ(p.nextKey(), 'a');
    EXPECT_EQ(p.nextKey(), 0);

    QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&child, &click);
    QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    QApplication::sendEvent(&child, &b);
    EXPECT_EQ(p.flushEvents(), 2u);
    EXPECT_EQ(p.nextKey(), 0);

    QKeyEvent c(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    QApplication::sendEvent(&child, &c);
    QMouseEvent click2(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(&child, &click2);
    EXPECT_EQ(p.nextKey(), 'c');
    EXPECT_EQ(p.nextKey(), 1);
}

// The arrows and the other function keys reach the scripts as the platform's function-key characters,
// whatever text the window system gives them; a modifier pressed alone is no key press; Ctrl with a letter
// is the letter.
TEST(QtPlatform, ArrowAndFunctionKeysAreQueuedAsFunctionKeyCharacters)
{
    app();
    platform::QtPlatform p(QString{});
    QWidget w;
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        int queued; // 0: nothing queued
    } cases[] = {
        {Qt::Key_Up, Qt::NoModifier, {}, 0xF700},
        {Qt::Key_Down, Qt::NoModifier, {}, 0xF701},
        {Qt::Key_Left, Qt::NoModifier, {}, 0xF702},
        {Qt::Key_Right, Qt::ShiftModifier, {}, 0xF703},
        {Qt::Key_Left, Qt::KeypadModifier, {}, 0xF702},
        {Qt::Key_F1, Qt::NoModifier, {}, 0xF704},
        {Qt::Key_F5, Qt::NoModifier, {}, 0xF708},
        {Qt::Key_F35, Qt::NoModifier, {}, 0xF726},
        {Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"), 0xF728},
        {Qt::Key_Home, Qt::NoModifier, {}, 0xF729},
        {Qt::Key_End, Qt::NoModifier, {}, 0xF72B},
        {Qt::Key_PageDown, Qt::NoModifier, {}, 0xF72D},
        {Qt::Key_Shift, Qt::ShiftModifier, {}, 0},
        {Qt::Key_Control, Qt::ControlModifier, {}, 0},
        {Qt::Key_Alt, Qt::AltModifier, {}, 0},
        {Qt::Key_Meta, Qt::MetaModifier, {}, 0},
        {Qt::Key_CapsLock, Qt::NoModifier, {}, 0},
        {Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), 'x'},
        {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), '\r'},
        // Ctrl with a letter: the letter the key types without Ctrl, whatever control character (or
        // none) the window system gives; Ctrl with other keys and Alt with a letter keep their text.
        {Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"), 'a'},
        {Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"), 'z'},
        {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x01"), 'A'},
        {Qt::Key_B, Qt::ControlModifier, {}, 'b'},
        {Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("\x03"), 'c'},
        {Qt::Key_X, Qt::AltModifier, QStringLiteral("x"), 'x'},
        {Qt::Key_1, Qt::ControlModifier, QStringLiteral("1"), '1'},
        {Qt::Key_BracketLeft, Qt::ControlModifier, QStringLiteral("\x1b"), 0x1b},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QApplication::sendEvent(&w, &press);
        EXPECT_EQ(p.nextKey(), c.queued);
        EXPECT_EQ(p.nextKey(), 0) << "one press, one key";
    }
}

// Keys and clicks that a modal dialog receives are its own: after it ends the script takes none of them.
TEST(QtPlatform, WhatAModalDialogReceivesIsNoKeyPressForTheScript)
{
    app();
    platform::QtPlatform p(QString{});
    QWidget screen;
    screen.show();
    QDialog dialog;
    QLineEdit field(&dialog);
    dialog.setModal(true);
    dialog.show();
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    QApplication::sendEvent(&field, &digit);
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(&dialog, &ret);
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&field, &click);
    dialog.hide();
    EXPECT_EQ(p.nextKey(), 0);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&screen, &key);
    EXPECT_EQ(p.nextKey(), 'a') << "once the dialog is gone, keys count again";
}

// Only presses of the left button are clicks for the scripts; the second press of a double click, which
// the widgets see only as a double-click event, is one too (it reaches the parent as well: once).
TEST(QtPlatform, LeftPressesAndDoubleClicksAreClicksOtherButtonsAreNot)
{
    app();
    platform::QtPlatform p(QString{});
    QWidget parent;
    QWidget child(&parent);
    struct Case {
        QEvent::Type type;
        Qt::MouseButton button;
        int queued;
    };
    const Case cases[] = {
        {QEvent::MouseButtonPress, Qt::LeftButton, 1},
        {QEvent::MouseButtonDblClick, Qt::LeftButton, 1},
        {QEvent::MouseButtonPress, Qt::RightButton, 0},
        {QEvent::MouseButtonDblClick, Qt::RightButton, 0},
        {QEvent::MouseButtonPress, Qt::MiddleButton, 0},
        {QEvent::MouseButtonRelease, Qt::LeftButton, 0},
    };
    quint64 stamp = 1000;
    for (const Case &c : cases) {
        QMouseEvent e(c.type, QPointF(1, 1), QPointF(1, 1), c.button, c.button, Qt::NoModifier);
        e.setTimestamp(stamp += 10);
        QApplication::sendEvent(&child, &e);
        QMouseEvent copy(c.type, QPointF(1, 1), QPointF(1, 1), c.button, c.button, Qt::NoModifier);
        copy.setTimestamp(stamp);
        QApplication::sendEvent(&parent, &copy);
        EXPECT_EQ(p.nextKey(), c.queued) << int(c.type) << " button " << int(c.button);
        EXPECT_EQ(p.nextKey(), 0) << int(c.type) << " button " << int(c.button);
    }
}

// Each queued key carries its own moment: a key read later keeps the moment of its press.
TEST(QtPlatform, QueuedKeysKeepTheMomentOfTheirPress)
{
    app();
    platform::QtPlatform p(QString{});
    QWidget w;
    // A first event of the display's clock (ours here) teaches the offset.
    const double firstSeen = platform::clockUs();
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    move.setTimestamp(uint64_t(firstSeen / 1000));
    QApplication::sendEvent(&w, &move);
    const uint64_t nowMs = uint64_t(platform::clockUs() / 1000);
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    a.setTimestamp(nowMs - 20);
    QApplication::sendEvent(&w, &a);
    QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    b.setTimestamp(5); // not our clock
    const double beforeB = platform::clockUs();
    QApplication::sendEvent(&w, &b);
    const double afterB = platform::clockUs();
    EXPECT_EQ(p.nextKey(), 'a');
    EXPECT_GE(p.lastKeyUs(), (nowMs - 20) * 1000.0);
    EXPECT_LT(p.lastKeyUs(), (nowMs - 19) * 1000.0 + (platform::clockUs() - firstSeen));
    EXPECT_EQ(p.nextKey(), 'b');
    EXPECT_GE(p.lastKeyUs(), beforeB);
    EXPECT_LE(p.lastKeyUs(), afterB);
}

TEST(QtPlatform, DisplaysListTheMainOneFirst)
{
    app();
    platform::QtPlatform p(QString{});
    const QList<QRect> d = p.displays();
    ASSERT_FALSE(d.isEmpty());
    EXPECT_EQ(d.first(), QGuiApplication::primaryScreen()->geometry());
}

// A named sound below full volume is played from a copy whose samples are scaled: python's wave module
// writes the file (with a chunk before the samples) and reads the copy back.
TEST(QtPlatform, SoundsBelowFullVolumeHaveTheirSamplesScaled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.wav")), out = dir.filePath(QStringLiteral("out.wav"));
    auto python = [](const QString &code, const QStringList &args) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), code} + args);
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    python(QStringLiteral("import sys, wave, struct\n"
                          "w = wave.open(sys.argv[1], 'wb')\nw.setnchannels(1)\nw.setsampwidth(2)\nw.setframerate(8000)\n"
                          "w.writeframes(struct.pack('<5h', 0, 1000, -1000, 32767, -32768))\nw.close()\n"
                          "b = open(sys.argv[1], 'rb').read()\n"
                          "extra = b'LIST' + struct.pack('<I', 3) + b'abc\\0'\n" // an odd chunk, padded
                          "b = b[:4] + struct.pack('<I', len(b) - 8 + len(extra)) + b[8:36] + extra + b[36:]\n"
                          "open(sys.argv[1], 'wb').write(b)\n"),
           {in});
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray wav = f.readAll();
    EXPECT_EQ(platform::wavAtVolume(wav, 100), wav);
    EXPECT_EQ(platform::wavAtVolume(wav, 250), wav) << "held to full volume";
    EXPECT_EQ(platform::wavAtVolume(QByteArray("RIFF not a sound"), 50), QByteArray("RIFF not a sound"));
    struct Case {
        double volume;
        const char *samples;
    } cases[] = {{80, "0 800 -800 26214 -26214"}, {-5, "0 0 0 0 0"}, {50, "0 500 -500 16384 -16384"}};
    for (const Case &c : cases) {
        QFile o(out);
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write(platform::wavAtVolume(wav, c.volume));
        o.close();
        EXPECT_EQ(python(QStringLiteral("import sys, wave, struct\nw = wave.open(sys.argv[1], 'rb')\n"
                                        "n = w.getnframes()\nprint(' '.join(map(str, struct.unpack('<%dh' % n, w.readframes(n)))))\n"),
                         {out}),
                  QString::fromLatin1(c.samples))
            << c.volume;
    }
}

namespace {

// A view that counts the key presses it receives and, when told to, takes them as its own (as a viewer
// panel takes its marker keys).
class KeyView : public QWidget {
public:
    KeyView(platform::QtPlatform &p, bool takes) : p(p), takes(takes) {}
    int received = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        ++received;
        if (takes)
            p.takeBackKey(event);
    }

private:
    platform::QtPlatform &p;
    bool takes;
};

} // namespace

// While a script reads the keyboard, a key typed into a text window (the print window, a document) is the
// script's alone; the views of the script's own windows get it as well, and a view that takes it as its
// own takes it from the script; a window of the workbench's own tools keeps its keys and clicks whether
// or not a script reads. A script that does not read leaves the text windows their keys.
TEST(QtPlatform, KeysTheScriptReadsMeetTextWindowsViewsAndToolWindowsEachTheirOwnWay)
{
    app();
    platform::QtPlatform p(QString{});
    QLineEdit text;
    text.setProperty(platform::TEXT_WINDOW_PROPERTY, true);
    KeyView screen(p, false);
    KeyView panel(p, true);
    QLineEdit tool;
    tool.setProperty(platform::OWN_INPUT_PROPERTY, true);
    uint64_t stamp = 100;
    const auto type = [&stamp](QWidget &w, Qt::Key key, const char *ch) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(ch));
        e.setTimestamp(stamp += 10);
        QApplication::sendEvent(&w, &e);
    };

    // No script reads yet: the text window is typed into, and the key still waits for a script.
    type(text, Qt::Key_A, "a");
    EXPECT_EQ(text.text(), QStringLiteral("a"));
    EXPECT_EQ(p.nextKey(), 'a');

    // From here on the script reads (the last nextKey was just now).
    EXPECT_EQ(p.nextKey(), 0);
    type(text, Qt::Key_B, "b");
    EXPECT_EQ(text.text(), QStringLiteral("a")) << "a key the script takes was typed into the text window";
    EXPECT_EQ(p.nextKey(), 'b');
    type(screen, Qt::Key_C, "c");
    EXPECT_EQ(screen.received, 1) << "the script's own view did not get the key";
    EXPECT_EQ(p.nextKey(), 'c');
    type(panel, Qt::Key_E, "e");
    EXPECT_EQ(panel.received, 1);
    EXPECT_EQ(p.nextKey(), 0) << "the key a view took reached the script as well";
    type(tool, Qt::Key_7, "7");
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    click.setTimestamp(stamp += 10);
    QApplication::sendEvent(&tool, &click);
    EXPECT_EQ(tool.text(), QStringLiteral("7"));
    EXPECT_EQ(p.nextKey(), 0) << "the tool window's key or click reached the script";
    // A take-back of another event than the key press being handled takes nothing.
    type(screen, Qt::Key_F, "f");
    QKeyEvent other(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier, QStringLiteral("g"));
    p.takeBackKey(&other);
    p.takeBackKey(nullptr);
    EXPECT_EQ(p.nextKey(), 'f');
    EXPECT_EQ(p.nextKey(), 0);
}

namespace {
// The widgets of the test below that stand for script controls.
QList<QWidget *> controlWidgets;
bool isControl(QWidget *w)
{
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (controlWidgets.contains(w))
            return true;
    return false;
}
} // namespace

// A key or a click is the script's only where nothing else keeps it: a menu bar, a popup window (a menu, a
// list) and a tool panel keep theirs; a control keeps what it takes (the letter typed into a field, a
// press on it), and a key it leaves to its window (an arrow in a one-line field) is the script's; what
// reaches the script's window itself is the script's.
TEST(QtPlatform, MenusPopupsToolPanelsAndControlsKeepTheirInput)
{
    app();
    platform::QtPlatform p(QString{});
    platform::setControlTest(isControl);
    QWidget window;
    auto *field = new QLineEdit(&window);
    auto *menuBar = new QMenuBar(&window);
    QWidget popup(nullptr, Qt::Popup);
    QLineEdit toolField;
    toolField.setWindowFlags(Qt::Tool);
    controlWidgets = {field};
    // The events a second apart: each a gesture of its own (a press just after one on the control, where
    // it was, would be the rest of a double click).
    uint64_t stamp = 1000;
    struct Case {
        const char *name;
        QWidget *target;
        bool click;
        Qt::Key key;
        const char *text;
        int queued; // what the script reads: 0 nothing
    };
    const Case cases[] = {
        {"a letter typed into a control's field", field, false, Qt::Key_X, "x", 0},
        {"an arrow the field leaves to its window", field, false, Qt::Key_Up, "", 0xF700},
        {"a press on the control", field, true, Qt::Key_unknown, "", 0},
        {"a key to the script's window", &window, false, Qt::Key_Y, "y", 'y'},
        {"a press on the script's window", &window, true, Qt::Key_unknown, "", 1},
        {"a press on the menu bar", menuBar, true, Qt::Key_unknown, "", 0},
        {"a key the menu bar walks with", menuBar, false, Qt::Key_Down, "", 0},
        {"a key to a popup", &popup, false, Qt::Key_Escape, "\x1b", 0},
        {"a press on a popup", &popup, true, Qt::Key_unknown, "", 0},
        {"a key typed into a tool panel", &toolField, false, Qt::Key_A, "a", 0},
        {"a press on a tool panel", &toolField, true, Qt::Key_unknown, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.click) {
            QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            e.setTimestamp(stamp += 1000);
            QApplication::sendEvent(c.target, &e);
        } else {
            QKeyEvent e(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromLatin1(c.text));
            e.setTimestamp(stamp += 1000);
            QApplication::sendEvent(c.target, &e);
        }
        EXPECT_EQ(p.nextKey(), c.queued);
        EXPECT_EQ(p.nextKey(), 0) << "one event, one key";
    }
    EXPECT_EQ(field->text(), QStringLiteral("x"));
    EXPECT_EQ(toolField.text(), QStringLiteral("a"));

    // The control wait drops what waited for the script as it began (the key and the click), and what is
    // pressed while it asks and no control takes is nobody's: no later statement reads either. A key
    // pressed after the wait waits for the next reader.
    platform::install(&p);
    const auto press = [&stamp, &window](const char *text) {
        if (*text) {
            QKeyEvent e(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, QString::fromLatin1(text));
            e.setTimestamp(stamp += 1000);
            QApplication::sendEvent(&window, &e);
        } else {
            QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            e.setTimestamp(stamp += 1000);
            QApplication::sendEvent(&window, &e);
        }
    };
    press("k");
    press("");
    QThread::msleep(3); // the display stamps by the millisecond
    {
        const platform::AskingFor asking(platform::Asking::Controls, platform::clockUs());
        QThread::msleep(3);
        press("m");
        press("");
        p.dropClicks();
    }
    EXPECT_EQ(p.nextKey(), 0);
    QThread::msleep(3);
    press("n");
    EXPECT_EQ(p.nextKey(), 'n');
    EXPECT_EQ(p.nextKey(), 0);
    platform::install(nullptr);
    platform::setControlTest(nullptr);
    controlWidgets.clear();
}

namespace {

// One input of a gesture test: a key pressed or let go, or a left press, at a moment of the display's
// clock (milliseconds) and, for a press, a place on the screen.
struct Input {
    enum Kind { Key, KeyUp, Repeat, Click } kind;
    QWidget *target;
    Qt::Key key = Qt::Key_unknown;
    const char *text = "";
    quint64 ms = 0;
    QPoint at = {};
};

// A script's text field: the Return that ends its editing is its own.
class EnterField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        QLineEdit::keyPressEvent(e);
        if (e->key() == Qt::Key_Return)
            e->accept();
    }
};

void send(const Input &in)
{
    if (in.kind == Input::Click) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(in.at), QPointF(in.at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        e.setTimestamp(in.ms);
        QApplication::sendEvent(in.target, &e);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(in.at), QPointF(in.at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        up.setTimestamp(in.ms + 1);
        QApplication::sendEvent(in.target, &up);
        return;
    }
    const QEvent::Type type = in.kind == Input::KeyUp ? QEvent::KeyRelease : QEvent::KeyPress;
    QKeyEvent e(type, in.key, Qt::NoModifier, QString::fromLatin1(in.text), in.kind == Input::Repeat);
    e.setTimestamp(in.ms);
    QApplication::sendEvent(in.target, &e);
}

} // namespace

// The rest of a gesture is what took its start. The repeats of a key held down since a control, a dialog
// or a key equivalent took its press (marked as repeats, or a release and a press at the very same
// moment) reach no script, nor any other window but one of the workbench's own, which takes those of a
// key that answers nothing (Escape); the widget that took the start keeps those that mean more of the
// same there (a held Backspace in a field), never a Return's. The second press within the
// double-click interval and distance of a press that a control took reaches no script and no other
// widget. A key pressed again after its release, a press after the interval, beyond the distance or
// after a key pressed in between, and the repeats of a key the script took are the script's as before,
// never a field's that took the focus since the key went down.
TEST(QtPlatform, TheRestOfAGestureBelongsToWhatTookItsStart)
{
    app();
    platform::QtPlatform p(QString{});
    platform::setControlTest(isControl);
    KeyView window(p, false);
    auto *field = new EnterField(&window);
    auto *button = new QPushButton(QStringLiteral("OK"), &window);
    KeyView equivalent(p, true); // a window whose view takes its keys (a key equivalent, an automatic variable)
    QDialog dialog;
    auto *dialogField = new QLineEdit(&dialog);
    dialog.setModal(true);
    // Two windows of the workbench's own (a menu walked by its keys, a tool window).
    QLineEdit ownField;
    ownField.setProperty(platform::OWN_INPUT_PROPERTY, true);
    KeyView ownView(p, false);
    ownView.setProperty(platform::OWN_INPUT_PROPERTY, true);
    controlWidgets = {field, button};
    struct Case {
        const char *name;
        std::vector<Input> inputs;
        QList<int> queued;   // what the script reads, in order
        QString fieldText;   // the field's text afterwards
        int windowReceived;  // key presses that reached the script's window
        int ownReceived = 0; // key presses that reached a window of the workbench's own
    };
    const Case cases[] = {
        {"Return held in a control's field, then pressed again",
         {{Input::Key, field, Qt::Key_Return, "\r", 1000},
          {Input::Repeat, field, Qt::Key_Return, "\r", 1660},
          {Input::KeyUp, field, Qt::Key_Return, "\r", 1700},
          {Input::Key, &window, Qt::Key_Return, "\r", 1700},
          {Input::KeyUp, &window, Qt::Key_Return, "\r", 2000},
          {Input::Key, &window, Qt::Key_Return, "\r", 2500}},
         {13},
         "",
         1},
        {"Backspace held in a control's field",
         {{Input::Key, field, Qt::Key_X, "x", 1000},
          {Input::Key, field, Qt::Key_Y, "y", 1100},
          {Input::Key, field, Qt::Key_Backspace, "\b", 1200},
          {Input::Repeat, field, Qt::Key_Backspace, "\b", 1860}},
         {},
         "",
         0},
        {"a key equivalent held down, its repeats reaching the window",
         {{Input::Key, &equivalent, Qt::Key_O, "o", 1000},
          {Input::Repeat, &equivalent, Qt::Key_O, "o", 1660},
          {Input::KeyUp, &equivalent, Qt::Key_O, "o", 1700},
          {Input::Key, &equivalent, Qt::Key_O, "o", 1700},
          {Input::Repeat, &window, Qt::Key_O, "o", 1740}},
         {},
         "",
         0},
        {"Return held on a dialog that then closed",
         {{Input::Key, dialogField, Qt::Key_Return, "\r", 1000}, {Input::Repeat, &window, Qt::Key_Return, "\r", 1660}},
         {},
         "",
         0},
        {"Escape held in a window of the workbench's own, repeating into another",
         {{Input::Key, &ownField, Qt::Key_Escape, "\x1b", 1000},
          {Input::Repeat, &ownView, Qt::Key_Escape, "\x1b", 1660},
          {Input::Repeat, &window, Qt::Key_Escape, "\x1b", 1700}},
         {},
         "",
         0,
         1},
        {"a key the script took, held down",
         {{Input::Key, &window, Qt::Key_K, "k", 1000}, {Input::Repeat, &window, Qt::Key_K, "k", 1660}},
         {'k', 'k'},
         "",
         2},
        {"a key the script took, held down into a field that took the focus since",
         {{Input::Key, &window, Qt::Key_J, "j", 1000},
          {Input::Repeat, field, Qt::Key_J, "j", 1660},
          {Input::Repeat, field, Qt::Key_J, "j", 1700}},
         {'j', 'j', 'j'},
         "",
         1},
        {"OK clicked twice 100 ms apart",
         {{Input::Click, button, {}, "", 1000, {20, 20}}, {Input::Click, &window, {}, "", 1100, {20, 20}}},
         {},
         "",
         0},
        {"OK clicked three times 100 ms apart",
         {{Input::Click, button, {}, "", 1000, {20, 20}},
          {Input::Click, &window, {}, "", 1100, {20, 20}},
          {Input::Click, &window, {}, "", 1200, {21, 20}}},
         {},
         "",
         0},
        {"OK clicked, and clicked again after the double-click interval",
         {{Input::Click, button, {}, "", 1000, {20, 20}}, {Input::Click, &window, {}, "", 2000, {20, 20}}},
         {1},
         "",
         0},
        {"OK clicked, and a press beyond the double-click distance",
         {{Input::Click, button, {}, "", 1000, {20, 20}}, {Input::Click, &window, {}, "", 1100, {80, 20}}},
         {1},
         "",
         0},
        {"OK clicked, a key pressed, and a press where OK was",
         {{Input::Click, button, {}, "", 1000, {20, 20}},
          {Input::Key, &window, Qt::Key_K, "k", 1050},
          {Input::Click, &window, {}, "", 1100, {20, 20}}},
         {'k', 1},
         "",
         1},
        {"the script's window clicked twice",
         {{Input::Click, &window, {}, "", 1000, {20, 20}}, {Input::Click, &window, {}, "", 1100, {20, 20}}},
         {1, 1},
         "",
         0},
    };
    quint64 base = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        field->clear();
        window.received = 0;
        ownView.received = 0;
        if (c.inputs.front().target == dialogField)
            dialog.show();
        base += 100000; // every case a gesture of its own
        for (Input in : c.inputs) {
            in.ms += base;
            // The dialog closes with the Return it took.
            if (in.target != dialogField && dialog.isVisible())
                dialog.hide();
            send(in);
        }
        dialog.hide();
        QList<int> read;
        for (int k = p.nextKey(); k != 0; k = p.nextKey())
            read << k;
        EXPECT_EQ(read, c.queued);
        EXPECT_EQ(field->text(), c.fieldText);
        EXPECT_EQ(window.received, c.windowReceived);
        EXPECT_EQ(ownView.received, c.ownReceived);
    }
    platform::setControlTest(nullptr);
    controlWidgets.clear();
}

// A wait that asks for a response takes no press made before it began to ask: neither the repeats of a
// key held since then nor its press still in the queue, until the key is let go and pressed again, nor a
// tap from before that waited in the queue (let go before the wait). A key pressed during the wait is
// taken as it comes. A statement that polls (GETKEY again and again) takes the repeats of a held key.
TEST(QtPlatform, AResponseWaitTakesNoKeyHeldFromBeforeIt)
{
    app();
    platform::QtPlatform p(QString{});
    platform::install(&p); // the wait asks through the installed platform
    KeyView window(p, false);
    struct Case {
        const char *name;
        std::vector<Input> before; // before the wait begins to ask
        std::vector<Input> during;
        bool polls;
        QList<int> queued; // what the wait reads, in order
    };
    const Case cases[] = {
        {"a key held from before, repeating",
         {{Input::Key, &window, Qt::Key_J, "j", 1000}},
         {{Input::Repeat, &window, Qt::Key_J, "j", 1660}, {Input::Repeat, &window, Qt::Key_J, "j", 1700}},
         false,
         {}},
        {"a key held from before, repeating as a release and a press at the same moment",
         {{Input::Key, &window, Qt::Key_J, "j", 1000}},
         {{Input::KeyUp, &window, Qt::Key_J, "j", 1660}, {Input::Key, &window, Qt::Key_J, "j", 1660}},
         false,
         {}},
        {"a key held from before, let go and pressed again",
         {{Input::Key, &window, Qt::Key_J, "j", 1000}},
         {{Input::Repeat, &window, Qt::Key_J, "j", 1660},
          {Input::KeyUp, &window, Qt::Key_J, "j", 1700},
          {Input::Key, &window, Qt::Key_J, "j", 1900}},
         false,
         {'j'}},
        {"a key pressed before and still down", {{Input::Key, &window, Qt::Key_K, "k", 1000}}, {}, false, {}},
        {"a tap from before that waited in the queue",
         {{Input::Key, &window, Qt::Key_K, "k", 1000}, {Input::KeyUp, &window, Qt::Key_K, "k", 1080}},
         {},
         false,
         {}},
        {"a key pressed during the wait, repeating",
         {},
         {{Input::Key, &window, Qt::Key_J, "j", 1000}, {Input::Repeat, &window, Qt::Key_J, "j", 1660}},
         false,
         {'j', 'j'}},
        {"a key held from before, read by a statement that polls",
         {{Input::Key, &window, Qt::Key_J, "j", 1000}},
         {{Input::Repeat, &window, Qt::Key_J, "j", 1660}},
         true,
         {'j', 'j'}},
    };
    quint64 base = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        base += 100000; // every case a gesture of its own
        for (Input in : c.before) {
            in.ms += base;
            send(in);
        }
        QThread::msleep(3); // the display stamps by the millisecond
        const platform::AskingFor asking(platform::Asking::Key, c.polls ? -1 : platform::clockUs());
        QThread::msleep(3);
        for (Input in : c.during) {
            in.ms += base;
            send(in);
        }
        QList<int> read;
        for (int k = p.nextKey(); k != 0; k = p.nextKey())
            read << k;
        EXPECT_EQ(read, c.queued);
        // Every key is let go before the next case.
        for (Qt::Key key : {Qt::Key_J, Qt::Key_K})
            send({Input::KeyUp, &window, key, "", base + 50000});
    }
    platform::install(nullptr);
}

// The platform tells an open modal loop (a dialog's, an alert's) and ends every one of them, the innermost
// first, as though each had been cancelled.
TEST(QtPlatform, ModalLoopsAreToldAndEnded)
{
    app();
    platform::QtPlatform p(QString{});
    EXPECT_FALSE(p.modalLoopOpen());
    bool seenOpen = false;
    bool innerSeen = false;
    int outerResult = -1;
    QTimer::singleShot(0, [&] {
        // Inside the outer dialog's loop: an alert opens above it, and both are ended from its loop.
        QTimer::singleShot(0, [&] {
            innerSeen = p.modalLoopOpen();
            p.endModalLoops();
        });
        seenOpen = p.modalLoopOpen();
        p.alert(QStringLiteral("inner"), QStringLiteral("ended by the platform"), {QStringLiteral("OK"), QStringLiteral("Cancel")});
    });
    QDialog outer;
    outerResult = outer.exec();
    EXPECT_TRUE(seenOpen);
    EXPECT_TRUE(innerSeen);
    EXPECT_EQ(outerResult, QDialog::Rejected);
    EXPECT_FALSE(p.modalLoopOpen());
}
