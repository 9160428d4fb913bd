// The picture-choice task: layouts, trials, the message screen and the count of repeated choices.
#include "screens/controls/picture_choice.h"

#include "screens/PlainGraph.h"
#include "screens/mouse_buttons.h"
#include "screens/screen_model.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/random.h"
#include "engine/timebase.h"
#include "platform/Platform.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <array>
#include <optional>

QRect respframes[NUM_RESPFRAMES];
int16_t UserResponse = 0;

namespace {

constexpr int PRACTICE_PICTURES = 4;
constexpr int TEST_PICTURES = 12;

// k columns by r rows of w x h pictures, centred, 8 pixels between cells.
void set_layout(const PlainGraph &view, int k, int r, int w, int h)
{
    const int W = w + 8, H = h + 8;
    const int x0 = (int(view.scrnxs) - k * W) / 2;
    const int T = int(view.scrnys) - (int(view.scrnys) - r * H) / 2;
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < k; ++j)
            respframes[i * k + j] = QRect(x0 + j * W, T - h - i * H, w, h);
}

// A rectangle of view coordinates (y up) in the painter's (y down).
QRectF painter_rect(const PlainGraph &view, const QRect &r)
{
    return QRectF(r.x(), view.targetHeight() - r.y() - r.height(), r.width(), r.height());
}

void clear_to_0(PlainGraph &view)
{
    view.LockFocus();
    if (QPainter *p = view.painter())
        p->fillRect(QRectF(0, view.targetHeight() - view.scrnys, view.scrnxs, view.scrnys), view.GetCol(0));
    view.UnlockFocus();
    view.display();
}

void message_screen(PlainGraph &view, const QString &text, int32_t seconds)
{
    view.LockFocus();
    if (QPainter *p = view.painter())
        p->fillRect(QRectF(0, view.targetHeight() - view.scrnys, view.scrnxs, view.scrnys), view.GetCol(0));
    view.xText(text, -2, -3, 48, 0, 0, 7, 0, 0, 8);
    view.UnlockFocus();
    view.Screendirty();
    view.display();
    WaitMs_BgTasks(int32_t(std::clamp<int64_t>(int64_t(seconds) * 1000, -2147483647, 2147483647)));
}

// Repeated choices of a block: the sorted choices that equal their predecessor.
int repeats(std::array<int, TEST_PICTURES> choices)
{
    std::sort(choices.begin(), choices.end());
    int n = 0;
    for (size_t i = 1; i < choices.size(); ++i)
        if (choices[i] == choices[i - 1])
            ++n;
    return n;
}

} // namespace

uint8_t sopt_pics(PlainGraph &view, const QString &folder, const QStringList &names, int n)
{
    n = std::clamp(n, 1, NUM_RESPFRAMES);
    clear_to_0(view);
    WaitMs_BgTasks(-50);
    int shown[NUM_RESPFRAMES] = {};
    myRandom(int16_t(-n));
    view.LockFocus();
    for (int i = 0; i < n; ++i) {
        const int k = std::clamp<int>(myRandom(0), 0, n - 1);
        shown[i] = k;
        const QImage picture(QDir(folder).filePath(names.value(k)));
        if (QPainter *p = view.painter()) {
            const QRectF cell = painter_rect(view, respframes[i]);
            p->save();
            p->setRenderHint(QPainter::Antialiasing, false);
            p->setPen(QPen(view.GetCol(5), 1));
            p->setBrush(Qt::NoBrush);
            p->drawRect(cell.adjusted(-0.5, -0.5, 0.5, 0.5));
            // A picture that cannot be read leaves its cell with the outline alone.
            if (!picture.isNull()) {
                p->setCompositionMode(QPainter::CompositionMode_Source);
                p->drawImage(cell, picture);
            }
            p->restore();
        }
    }
    view.Screendirty();
    view.UnlockFocus();
    view.display();
    TCL_EXECUTE *ex = view.tcle;
    int chosen = -1;
    // The task asks for the mouse: a click on the screen is its choice, however short, never the
    // response of a recording wait between its looks. Only a click made on these pictures chooses (the
    // second press of a double click that chose the trial before does not).
    std::optional<mouse_buttons::TaskReadsMouse> reading(std::in_place, GetUs());
    while (chosen < 0) {
        // The mouse is read between run-loop slices, so the window system's events keep arriving.
        platform::current().runLoopSlice();
        if (ex && GetMouse(*ex, 0) != 0) {
            const QPoint P(GetMouse(*ex, 1), int(view.scrnys) - GetMouse(*ex, 2));
            for (int i = 0; i < n && chosen < 0; ++i)
                if (respframes[i].contains(P))
                    chosen = i;
        }
        if (chosen < 0) {
            WaitMs_BgTasks(-1);
            if (!ex || ex->rterror)
                return 0; // no interpreter to read the mouse with, or the stop chord ended the run
        }
    }
    reading.reset();
    while (GetMouse(*ex, 0) != 0 && !ex->rterror) {
        platform::current().runLoopSlice();
        WaitMs_BgTasks(-10);
    }
    WaitMs_BgTasks(-50);
    return uint8_t(shown[chosen]);
}

void sopt(PlainGraph &view, const QString &folder, const QString &text, int32_t seconds, int32_t)
{
    QStringList practice, test;
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Unsorted)) {
        if (name.startsWith(QLatin1String("pBild")))
            practice << name;
        else if (name.startsWith(QLatin1String("Bild")))
            test << name;
    }
    // Too few pictures for the grids end the task as an empty folder does: nothing drawn, the last result
    // kept.
    if (practice.size() < PRACTICE_PICTURES || test.size() < TEST_PICTURES)
        return;
    const QSize cell = QImageReader(QDir(folder).filePath(practice.first())).size();
    const int w = std::max(cell.width(), 1), h = std::max(cell.height(), 1);
    const auto stopped = [&] { return view.tcle && view.tcle->rterror; };

    set_layout(view, 2, 2, w, h);
    for (int round = 0; round < 3 && !stopped(); ++round)
        for (int trial = 0; trial < 4 && !stopped(); ++trial)
            sopt_pics(view, folder, practice, PRACTICE_PICTURES);
    if (stopped())
        return;
    message_screen(view, text, seconds);

    set_layout(view, 4, 3, w, h);
    int sum = 0;
    for (int block = 0; block < 3 && !stopped(); ++block) {
        std::array<int, TEST_PICTURES> choices{};
        for (int trial = 0; trial < TEST_PICTURES && !stopped(); ++trial)
            choices[size_t(trial)] = sopt_pics(view, folder, test, TEST_PICTURES);
        sum += repeats(choices);
        if (block < 2 && !stopped())
            message_screen(view, text, seconds);
    }
    if (stopped())
        return;
    clear_to_0(view);
    UserResponse = int16_t(sum);
}
