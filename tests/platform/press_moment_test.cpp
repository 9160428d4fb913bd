// When a press was made: the window system's stamps read on our clock at any age (the offset learnt from
// the events themselves), and the end of a wait that a press answered, which is the moment of that press.
#include "platform/HeadlessPlatform.h"
#include "platform/QtPlatform.h"
#include "tests/support/OffscreenApp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QThread>
#include <QWidget>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>


// One stamp clock, events seen one after another (stamp in ms, seen in us), each dated as it comes.
TEST(StampClock, DatesEveryEventByItsStampWithTheOffsetLearntFromTheQuickest)
{
    struct Event {
        const char *what;
        uint64_t stampMs;
        double seenUs;
        double momentUs;
    };
    struct Case {
        const char *name;
        std::vector<Event> events;
    } cases[] = {
        {"a stamp of our own clock, then one handled late",
         {{"the first is dated when seen: nothing learnt yet", 5000, 5000400.0, 5000400.0},
          {"handled 1.3 s late (a LOCK), dated by the offset of the first", 6000, 7300000.0, 6000400.0},
          {"a quicker one lowers the offset", 8000, 8000150.0, 8000150.0},
          {"older ones then date by the lower offset", 9000, 12000000.0, 9000150.0}}},
        {"another clock, 3 hours behind ours",
         {{"first", 1000, 10801000900.0, 10801000900.0},
          {"2 s late by that clock", 2000, 10804000000.0, 10802000900.0}}},
        {"a stamp in the future lowers the offset: never later than seen",
         {{"first", 5000, 5000800.0, 5000800.0}, {"ahead", 6000, 6000100.0, 6000100.0},
          {"late", 6500, 6600000.0, 6500100.0}}},
        {"the 32-bit count wraps",
         {{"just before the wrap", 0xFFFFFFF0u, 4294967280300.0, 4294967280300.0},
          {"32 ms later, after it, handled late", 0x10u, 4294967400000.0, 4294967312300.0},
          {"one from before the wrap, handled after it", 0xFFFFFFFFu, 4294967500000.0, 4294967295300.0}}},
        {"stamps of our clock after it passed 2^32 ms",
         {{"first", 4u, 4294967300700.0, 4294967300700.0}, {"late", 10u, 4294967900000.0, 4294967306700.0}}},
        {"no stamp (a synthetic event): dated when seen, and nothing learnt",
         {{"first", 5000, 5000400.0, 5000400.0},
          {"without a stamp", 0, 5500000.0, 5500000.0},
          {"the offset stands", 6000, 6100000.0, 6000400.0}}},
        {"another clock's count among the stamps: dated when seen",
         {{"first", 900000000, 900000000500.0, 900000000500.0},
          {"a count far behind", 12345, 900000100000.0, 900000100000.0},
          {"the offset stands", 900000200, 900000300000.0, 900000200500.0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::StampClock clock;
        for (const Event &e : c.events)
            EXPECT_EQ(clock.momentUs(e.stampMs, e.seenUs), e.momentUs) << e.what;
    }
}

// A wait ended by a press ends at that press: a key pressed a few milliseconds after the key that answered
// it is the next reader's, however late the wait ends; the answering key held down is nobody's, and a
// press made while the wait asked but before its answer too. A wait that no press ended ends when it stops
// asking; so does one told of a press of unknown moment.
TEST(PressMoment, AWaitEndsAtThePressThatAnsweredIt)
{
    struct Case {
        const char *name;
        double answerUs;       // relative to the wait's start; below -1e9: no answer told
        double pressedUs;      // another press, relative to the wait's start
        double endsUs;         // when the wait stops asking, relative to its start
        bool counts;           // whether the other press is anybody's after the wait
    } cases[] = {
        {"a letter 4 ms after the answer, the wait ended 60 ms later", 1000, 5000, 65000, true},
        {"a key held from the answer (its own moment)", 1000, 1000, 65000, false},
        {"a press before the answer", 1000, 500, 65000, false},
        {"no answer: the end is when it stops asking", -2e9, 5000, 65000, false},
        {"no answer, a press after the end", -2e9, 70000, 65000, true},
        {"an answer of unknown moment", -1, 5000, 65000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::HeadlessPlatform p;
        platform::FakeClock clock;
        clock.stepUs = 0;
        clock.install();
        const double start = clock.nowUs;
        {
            p.setAsking(platform::Asking::Key, start);
            if (c.answerUs > -1e9)
                p.answeredAt(c.answerUs < 0 ? c.answerUs : start + c.answerUs);
            clock.nowUs = start + c.endsUs;
            p.setAsking(platform::Asking::Nothing);
        }
        EXPECT_EQ(p.pressCounts(start + c.pressedUs), c.counts);
        // A second wait that begins later takes only what was pressed after it began.
        p.setAsking(platform::Asking::Key, start + 100000);
        EXPECT_FALSE(p.pressCounts(start + c.pressedUs));
        EXPECT_TRUE(p.pressCounts(start + 100500));
        platform::FakeClock::uninstall();
    }
}

// Through the Qt platform: the keys that arrive while a key wait asks are queued for it; the wait takes the
// first and is told its moment. The letter typed 3 ms after it stays for the next reader, and so does one
// typed 6 ms after it that reaches the program only once the wait has ended, however late that is; the
// repeat of the answering key does not. The control wait ended by a press away from the controls ends at
// that press as well: a key made 2 ms after the press, handled after the wait, is the next reader's.
TEST(PressMoment, TheQtPlatformKeepsWhatWasPressedAfterTheAnswer)
{
    ensureApp();
    platform::QtPlatform p(QString{});
    platform::install(&p);
    QWidget window;
    const auto nowMs = [] { return quint64(platform::clockUs() / 1000); };
    const auto key = [&window](Qt::Key k, const char *text, quint64 ms, bool repeat = false) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, QString::fromLatin1(text), repeat);
        e.setTimestamp(ms);
        QApplication::sendEvent(&window, &e);
        if (!repeat) {
            QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier, QString::fromLatin1(text));
            up.setTimestamp(ms + 1);
            QApplication::sendEvent(&window, &up);
        }
    };
    // An event of our clock teaches the offset (the display's clock is ours here).
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    move.setTimestamp(nowMs());
    QApplication::sendEvent(&window, &move);
    quint64 s = 0;
    {
        const platform::AskingFor asking(platform::Asking::Key, platform::clockUs());
        QThread::msleep(3);
        s = nowMs();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
        down.setTimestamp(s);
        QApplication::sendEvent(&window, &down);
        QThread::msleep(4);
        key(Qt::Key_C, "c", s + 3);
        key(Qt::Key_S, "s", nowMs(), true);
        EXPECT_EQ(p.nextKey(), 's');
        p.answeredAt(p.lastKeyUs());
        QThread::msleep(20); // the wait ends well after the letters
    }
    key(Qt::Key_A, "a", s + 6);
    EXPECT_EQ(p.nextKey(), 'c');
    EXPECT_EQ(p.nextKey(), 'a');
    EXPECT_EQ(p.nextKey(), 0) << "the repeat of the answering key is nobody's";

    QThread::msleep(3);
    quint64 at = 0;
    {
        const platform::AskingFor asking(platform::Asking::Controls, platform::clockUs());
        QThread::msleep(3);
        at = nowMs();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        press.setTimestamp(at);
        QApplication::sendEvent(&window, &press);
        QThread::msleep(3);
        p.dropClicks();
        QThread::msleep(20);
    }
    key(Qt::Key_X, "x", at + 2);
    EXPECT_EQ(p.nextKey(), 'x');
    EXPECT_EQ(p.nextKey(), 0);
    platform::install(nullptr);
}

// Delivered while the wait still asks, in the pass that delivered its answer. WAIT KEY: a letter 2 ms after
// its key, typed into the focused field (a control), is the field's as with no wait asking, and one typed
// on the window waits in the queue for the next reader. A recording consumes what comes after its
// response: the field gets none of it. The control wait that a press away from the controls ends: a
// letter 4 ms after that press is the next reader's; where such a press ends nothing (TIMEOUT below 0), a
// letter made while the wait asks is nobody's.
TEST(PressMoment, APressMadeAfterTheAnswerGoesWhereItWouldGoWithNoWaitAsking)
{
    ensureApp();
    platform::QtPlatform p(QString{});
    platform::install(&p);
    platform::setControlTest([](QWidget *w) { return qobject_cast<QLineEdit *>(w) != nullptr; });
    QWidget window;
    QLineEdit field(&window);
    const auto nowMs = [] { return quint64(platform::clockUs() / 1000); };
    const auto key = [](QWidget &to, Qt::Key k, const char *text, quint64 ms) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, QString::fromLatin1(text));
        e.setTimestamp(ms);
        QApplication::sendEvent(&to, &e);
        QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier, QString::fromLatin1(text));
        up.setTimestamp(ms + 1);
        QApplication::sendEvent(&to, &up);
    };
    const auto click = [&window](quint64 ms) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        press.setTimestamp(ms);
        QApplication::sendEvent(&window, &press);
    };
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    move.setTimestamp(nowMs());
    QApplication::sendEvent(&window, &move);

    {
        const platform::AskingFor asking(platform::Asking::Key, platform::clockUs(), true);
        QThread::msleep(3);
        const quint64 s = nowMs();
        key(field, Qt::Key_Space, " ", s);
        key(field, Qt::Key_Q, "q", s + 2);
        key(window, Qt::Key_W, "w", s + 3);
        EXPECT_EQ(p.nextKey(), ' ');
        EXPECT_EQ(field.text(), QStringLiteral("q")) << "the letter after WAIT KEY's key missed the focused field";
        p.answeredAt(p.lastKeyUs());
    }
    EXPECT_EQ(p.nextKey(), 'w');
    EXPECT_EQ(p.nextKey(), 0) << "the field's letter is the field's alone";

    field.clear();
    QThread::msleep(3);
    {
        const double presented = platform::clockUs();
        const platform::AskingFor asking(platform::Asking::Key, presented);
        QThread::msleep(3);
        const quint64 s = nowMs();
        key(field, Qt::Key_K, "k", s);
        key(field, Qt::Key_Q, "q", s + 2);
        EXPECT_EQ(p.nextKey(), 'k');
        p.answeredAt(p.lastKeyUs());
        key(field, Qt::Key_R, "r", s + 3);
        EXPECT_EQ(p.nextKey(), 'q');
        EXPECT_EQ(p.nextKey(), 'r');
    }
    EXPECT_EQ(field.text(), QString()) << "a recording consumes what it reaches";

    struct Case {
        const char *name;
        bool endsAtPress; // TIMEOUT 0 or above
        int read;         // what the reader after the wait gets
    } cases[] = {{"a press away from the controls ends the wait", true, 'z'},
                 {"such a press ends nothing", false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QThread::msleep(3);
        {
            const platform::AskingFor asking(platform::Asking::Controls, platform::clockUs(), c.endsAtPress);
            QThread::msleep(3);
            const quint64 at = nowMs();
            click(at);
            key(window, Qt::Key_Z, "z", at + 4);
            QThread::msleep(3);
            if (c.endsAtPress)
                p.dropClicks();
        }
        EXPECT_EQ(p.nextKey(), c.read);
        EXPECT_EQ(p.nextKey(), 0);
    }
    platform::setControlTest(nullptr);
    platform::install(nullptr);
}
