// The picture-choice task run by SOPT, with a subject who clicks through the screen window: the pictures
// are plain colours, so the subject finds the one it wants on the screen and clicks its cell.
#include "screens_test_support.h"

#include "engine/TCL_structs.h"
#include "screens/controls/picture_choice.h"

#include <QDir>
#include <QTest>

#include <functional>
#include <set>

namespace {

QColor picture_colour(bool practice, int i)
{
    return practice ? QColor::fromHsv(30 * i, 200, 200) : QColor::fromHsv(20 + 25 * i, 255, 120 + 5 * i);
}

class PictureChoice : public ScriptRun {
protected:
    void SetUp() override
    {
        ScriptRun::SetUp();
        QDir().mkpath(file(QStringLiteral("pics")));
    }
    void TearDown() override
    {
        headless.onRunLoopSlice = nullptr;
        ScriptRun::TearDown();
    }
    void pictures(int practiceCount, int testCount)
    {
        for (int i = 0; i < practiceCount; ++i)
            picture(QStringLiteral("pics/pBild%1.png").arg(i + 1), 20, 15, picture_colour(true, i));
        for (int i = 0; i < testCount; ++i)
            picture(QStringLiteral("pics/Bild%1.png").arg(i + 1, 2, 10, QLatin1Char('0')), 20, 15,
                    picture_colour(false, i));
    }
    // The subject: on each slice, when a trial shows pictures and no click is under way, it finds the
    // picture `want` picks on the screen and presses on it; the next slice releases the button.
    void subject(std::function<int(const QImage &, bool practice)> want)
    {
        headless.onRunLoopSlice = [this, want] {
            QCoreApplication::processEvents();
            // A subject that never finds its picture ends the run with the stop chord instead of waiting
            // for ever.
            if (++slices > 100000)
                headless.modifiers = platform::MOD_SHIFT | platform::MOD_OPTION | platform::MOD_COMMAND;
            auto *view = qobject_cast<PlainGraph *>(exe ? exe->glview : nullptr);
            if (!view || !view->mywindow)
                return;
            QWidget *window = view->mywindow;
            if (watched != view) {
                watched = view;
                QObject::connect(view, &PlainGraph::displayNow, view, [this] { ++displays; });
            }
            if (pressed) {
                QTest::mouseRelease(window, Qt::LeftButton, {}, at);
                pressed = false;
                releasedAt = displays;
                return;
            }
            // One click a trial: the next trial has cleared the screen and shown its pictures.
            if (displays < releasedAt + 2)
                return;
            const QImage &screen = view->store;
            // A practice trial shows practice pictures in its first four cells.
            bool practice = false;
            for (int i = 0; i < 4; ++i) {
                const QRect r = respframes[i];
                const QPoint centre(r.x() + r.width() / 2, int(view->scrnys) - (r.y() + r.height() / 2));
                if (centre.y() >= 0 && centre.y() < screen.height() && centre.x() >= 0 && centre.x() < screen.width())
                    for (int k = 0; k < 4; ++k)
                        if (screen.pixelColor(centre).rgb() == picture_colour(true, k).rgb())
                            practice = true;
            }
            lastPractice = practice;
            const int target = want(screen, practice);
            if (target < 0)
                return;
            const QColor c = picture_colour(practice, target);
            for (int i = 0; i < (practice ? 4 : 12); ++i) {
                const QRect r = respframes[i];
                const QPoint centre(r.x() + r.width() / 2, int(view->scrnys) - (r.y() + r.height() / 2));
                if (centre.y() < 0 || centre.y() >= screen.height() || screen.pixelColor(centre).rgb() != c.rgb())
                    continue;
                at = centre;
                QCursor::setPos(window->mapToGlobal(at));
                QTest::mousePress(window, Qt::LeftButton, {}, at);
                pressed = true;
                ++clicks;
                return;
            }
        };
    }
    bool pressed = false;
    QPointer<PlainGraph> watched;
    int displays = 0, releasedAt = -2;
    bool lastPractice = false;
    int slices = 0;
    QPoint at;
    int clicks = 0;
};

TEST_F(PictureChoice, SamePictureScores33AndDifferentPicturesScore0)
{
    pictures(4, 12);
    // Always the first picture of each list: 11 repeats in each of the three blocks.
    subject([](const QImage &, bool) { return 0; });
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 300, 200, -1\nNEW SCREEN\nSOPT \"pics\", \"next\", 0, 0\n"
                                 "b1 = RESPONSE\nPRINT b1, \"\\n\"\nEND\n")),
              0);
    EXPECT_EQ(printed(), QStringLiteral("33.0000\n"));
    EXPECT_EQ(clicks, 12 + 36);

    // Twelve different pictures in each block: no repeats. The subject takes, in each test trial, the
    // lowest picture not yet chosen in this block, which it sees on the screen.
    headless.printed.clear();
    clicks = 0;
    displays = 0;
    releasedAt = -2;
    auto chosen = std::make_shared<std::set<int>>();
    auto trials = std::make_shared<int>(0);
    subject([chosen, trials](const QImage &, bool practice) {
        if (practice)
            return 0;
        if (chosen->size() == 12)
            chosen->clear();
        for (int i = 0; i < 12; ++i)
            if (!chosen->count(i)) {
                return i;
            }
        return -1;
    });
    // The choice is recorded when the press is seen: wrap the subject so each press marks its picture.
    auto inner = headless.onRunLoopSlice;
    headless.onRunLoopSlice = [this, inner, chosen] {
        const int before = clicks;
        const bool wasPressed = pressed;
        inner();
        if (!wasPressed && clicks > before) {
            if (!lastPractice)
                for (int i = 0; i < 12; ++i)
                    if (!chosen->count(i)) {
                        chosen->insert(i);
                        break;
                    }
        }
    };
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 300, 200, -1\nNEW SCREEN\nSOPT \"pics\", \"next\", 0, 0\n"
                                 "b1 = RESPONSE\nPRINT b1, \"\\n\"\nEND\n")),
              0);
    EXPECT_EQ(printed(), QStringLiteral("0.0000\n"));
}

TEST_F(PictureChoice, TooFewPicturesEndWithoutDrawing)
{
    // Three practice pictures (or eleven test pictures) are too few for the grids.
    for (auto counts : {std::pair{3, 12}, std::pair{4, 11}, std::pair{0, 0}}) {
        SCOPED_TRACE(counts.first);
        QDir(file(QStringLiteral("pics"))).removeRecursively();
        QDir().mkpath(file(QStringLiteral("pics")));
        pictures(counts.first, counts.second);
        headless.printed.clear();
        ASSERT_EQ(run(QStringLiteral("SET SCREEN 300, 200, -1\nNEW SCREEN\nSOPT \"pics\", \"next\", 0, 0\n"
                                     "SAVE PICT \"after.png\", 1025\nb1 = RESPONSE\nPRINT b1, \"\\n\"\nEND\n")),
                  0);
        const QImage after(file(QStringLiteral("after.png")));
        EXPECT_FALSE(any_not(after, after.rect(), WHITE));
    }
}

} // namespace
