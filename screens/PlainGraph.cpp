// The screen view's model: fields, colour table operations, the drawing target with its lock, the
// auto-display rule, position codes, the flush modes and the key-driven automatic variables.
#include "screens/PlainGraph.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/convert.h"
#include "engine/timebase.h"
#include "engine/timers.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QRegion>

#include <cmath>
#include <vector>

PICBUFF picpars[NUM_PICBUFFS];

namespace {
constexpr int MAX_KEPT_RECTS = 32;
} // namespace

namespace {
// Every view alive: a buffer whose picture changes finds the canvases that share it.
std::vector<PlainGraph *> &live_views()
{
    static std::vector<PlainGraph *> views;
    return views;
}
} // namespace

PlainGraph::PlainGraph(int width, int height, QObject *parent)
    : QObject(parent), store(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32)
{
    store.fill(Qt::white);
    scrnxs = uint16_t(width);
    scrnys = tscrnys = uint16_t(height);
    live_views().push_back(this);
}

PlainGraph::~PlainGraph()
{
    std::erase(live_views(), this);
}

void PlainGraph::setBufferPicture(int n, const QImage &picture)
{
    if (n < 1 || n > NUM_PICBUFFS)
        return;
    QImage &image = picpars[n - 1].image;
    for (PlainGraph *v : live_views())
        if (v->canvasbuff == n) {
            v->bgimage = image;
            v->canvasbuff = 0;
        }
    image = picture;
}

PlainGraph *current_view(const TCL_EXECUTE &ex)
{
    return qobject_cast<PlainGraph *>(ex.glview);
}

// ---- Colour table ----

void PlainGraph::DefColtab()
{
    flush = 1;
    fgcolor = QColor(Qt::blue);
    build_coltab(coltab, firecols);
}

void PlainGraph::DefineColor(int16_t index, double red, double green, double blue)
{
    if (uint16_t(index) > 255)
        return;
    coltab[index] = {red / 1000.0, green / 1000.0, blue / 1000.0};
}

void PlainGraph::GetColtab(int16_t index, uint32_t vr, uint32_t vg, uint32_t vb) const
{
    if (uint16_t(index) > 255)
        return;
    auto var = [](uint32_t n) -> double & { return buffers[n >= 1 && n <= NUM_BUFFERS ? n - 1 : 0]; };
    var(vr) = coltab[index].red;
    var(vg) = coltab[index].green;
    var(vb) = coltab[index].blue;
}

QColor PlainGraph::entry(uint16_t index) const
{
    return index < NUM_COLOURS ? colour_of(coltab[index]) : QColor();
}

bool PlainGraph::setRGBiColor(uint16_t index)
{
    if (index >= NUM_COLOURS)
        return false;
    current = colour_of(coltab[index]);
    return true;
}

QColor PlainGraph::GetCol(int16_t index) const
{
    // Controls and the clock ask for colours they were given by scripts: an index outside the table
    // gives black rather than an invalid colour.
    const QColor c = entry(uint16_t(index));
    return c.isValid() ? c : QColor(Qt::black);
}

// ---- Drawing target ----

QImage *PlainGraph::targetImage()
{
    QImage *img = nullptr;
    if (focus == FOCUS_IMAGE)
        img = canvasbuff > 0 ? &picpars[canvasbuff - 1].image : &bgimage;
    else if (screen > 0 && pv)
        img = &pv->picture();
    else if (screen > 0 && screen <= NUM_PICBUFFS)
        img = &picpars[screen - 1].image;
    else if (screen > 0)
        return nullptr;
    else
        img = &store;
    return img->isNull() ? nullptr : img;
}

void PlainGraph::LockFocus()
{
    if (lockDepth++ > 0)
        return;
    lockedImage = targetImage();
    if (!lockedImage)
        return;
    // Pictures read from files may come in formats a painter cannot draw into.
    const QImage::Format f = lockedImage->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied && f != QImage::Format_ARGB32)
        *lockedImage = lockedImage->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    lockedHeight = lockedImage->height();
    lockedPainter = std::make_unique<QPainter>(lockedImage);
    lockedPainter->setRenderHint(QPainter::Antialiasing);
    lockedPainter->setRenderHint(QPainter::SmoothPixmapTransform);
}

void PlainGraph::UnlockFocus()
{
    if (lockDepth == 0 || --lockDepth > 0)
        return;
    lockedPainter.reset();
    const bool toDocument = focus != FOCUS_IMAGE && screen > 0 && pv && lockedImage;
    lockedImage = nullptr;
    lockedHeight = 0;
    if (toDocument)
        pv->pictureChanged();
    if (dirtyPending) {
        dirtyPending = false;
        display();
    }
}

void PlainGraph::pushFocus(QImage &image)
{
    SavedFocus saved;
    saved.painter = std::move(lockedPainter);
    saved.image = lockedImage;
    saved.height = lockedHeight;
    saved.depth = lockDepth;
    saved.tscrnys = tscrnys;
    saved.dirty = dirtyPending;
    focusStack.push_back(std::move(saved));
    lockedImage = &image;
    lockedHeight = image.height();
    lockDepth = 1;
    dirtyPending = false;
    tscrnys = uint16_t(image.height());
    lockedPainter = std::make_unique<QPainter>(&image);
    lockedPainter->setRenderHint(QPainter::Antialiasing);
}

void PlainGraph::popFocus()
{
    if (focusStack.empty())
        return;
    lockedPainter.reset();
    SavedFocus &s = focusStack.back();
    lockedPainter = std::move(s.painter);
    lockedImage = s.image;
    lockedHeight = s.height;
    lockDepth = s.depth;
    tscrnys = s.tscrnys;
    dirtyPending = s.dirty;
    focusStack.pop_back();
}

void PlainGraph::Screendirty()
{
    if (flush == 0)
        return;
    // The window shows the back-store: it is copied once the painter has let go of the picture.
    if (lockDepth > 0)
        dirtyPending = true;
    else
        display();
}

void PlainGraph::display()
{
    emit displayNow();
}

void PlainGraph::setNeedsDisplay()
{
    emit displayLater();
}

void PlainGraph::followStore()
{
    if (store.cacheKey() == trackedKey)
        return;
    changesUnknown = true;
    plainKnown = false;
    offPlain = QRegion();
    trackedKey = store.cacheKey();
}

bool PlainGraph::knownDrawBegins()
{
    if (lockDepth > 0 || targetImage() != &store)
        return false;
    followStore();
    return true;
}

void PlainGraph::keepDrawn(const QRegion &drawn)
{
    const QRegion r = drawn & QRegion(store.rect());
    // Many small pieces (frames drawn while nobody shows them) are kept as the rectangle around them:
    // a region of thousands of rectangles would cost more than the pixels it spares.
    auto add = [&r](QRegion &to) {
        to += r;
        if (to.rectCount() > MAX_KEPT_RECTS)
            to = QRegion(to.boundingRect());
    };
    add(changes);
    if (plainKnown)
        add(offPlain);
    // The painter took the picture when it began (the key changes then): what it has drawn is kept.
    trackedKey = store.cacheKey();
}

void PlainGraph::keepDrawn(const QRectF &drawn, double pad)
{
    const QRectF r = drawn.adjusted(-pad, -pad, pad, pad);
    if (!(std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) && std::isfinite(r.bottom()))) {
        // Bounds that are no numbers: the whole picture counts as changed.
        changesUnknown = true;
        plainKnown = false;
        offPlain = QRegion();
        trackedKey = store.cacheKey();
        return;
    }
    keepDrawn(QRegion((r & QRectF(store.rect())).toAlignedRect()));
}

std::optional<QRegion> PlainGraph::takeChanges()
{
    followStore();
    if (lockDepth > 0 || !focusStack.empty()) {
        // A painter of the picture may still be open: what it draws from now on changes no key, so the
        // changes stay unknown until the picture is shown again with no painter open.
        changes = QRegion();
        changesUnknown = true;
        plainKnown = false;
        offPlain = QRegion();
        return std::nullopt;
    }
    const bool shownStore = !hasCanvas();
    std::optional<QRegion> r;
    if (!changesUnknown && shownStore && storeShown)
        r = changes;
    changes = QRegion();
    changesUnknown = false;
    storeShown = shownStore;
    return r;
}

void PlainGraph::ClrScreen(uint16_t colour)
{
    // An index outside the table clears nothing.
    const QColor c = entry(colour);
    if (!c.isValid())
        return;
    bgicolor = int16_t(colour);
    focus = FOCUS_VIEW;
    bgimage = QImage();
    canvasbuff = 0;
    const bool known = knownDrawBegins();
    LockFocus();
    bgcolor = c;
    current = c;
    if (QPainter *p = painter()) {
        const QRectF area(0, targetHeight() - scrnys, scrnxs, scrnys);
        const bool whole = area == QRectF(store.rect());
        if (known && whole && plainKnown && c == plainColour) {
            // Only what was drawn since the last clear in this colour differs from it.
            for (const QRect &r : offPlain)
                p->fillRect(r, c);
            keepDrawn(offPlain);
        } else {
            p->fillRect(area, c);
            if (known) {
                keepDrawn(area, 0);
                plainKnown = whole && c.alpha() == 255;
                plainColour = c;
            }
        }
        if (known && plainKnown)
            offPlain = QRegion();
    }
    Screendirty();
    UnlockFocus();
}

void PlainGraph::DoFlush(int16_t mode)
{
    switch (mode) {
    case 0:
        flush = 0;
        display();
        break;
    case 1:
        flush = 1;
        break;
    case 2:
    case 6:
    case 7:
    case 8:
    case 13:
        display();
        break;
    case 4:
        platform::current().runLoopSlice(0.0001);
        break;
    case 5:
        // At most one slice a second of program time, so a script can call this in every pass of a loop.
        if (GetMs() - last_lp > 1000.0) {
            platform::current().runLoopSlice(0.0001);
            last_lp = std::trunc(GetMs());
        }
        break;
    case 9:
        setNeedsDisplay();
        break;
    case 10:
        if (QCoreApplication *app = QCoreApplication::instance())
            QCoreApplication::postEvent(app, new QEvent(QEvent::Type(QEvent::User + 19)), Qt::HighEventPriority);
        break;
    default:
        // 3 is the empty run-loop hook; 11 and 12 opened and drained a release pool, which Qt does not need.
        break;
    }
}

void PlainGraph::Transform_Pos(int16_t &xp, int16_t &yp, int16_t &xs, int16_t &ys) const
{
    if (xs == 0) {
        xp = 0;
        yp = 0;
        xs = int16_t(scrnxs);
        ys = int16_t(tscrnys);
        return;
    }
    const int qx = scrnxs / 4, qy = tscrnys / 4;
    switch (xp) {
    case -1: xp = int16_t(qx - xs / 2); break;
    case -2: xp = int16_t(scrnxs / 2 - xs / 2); break;
    case -3: xp = int16_t(qx * 3 - xs / 2); break;
    default: break;
    }
    switch (yp) {
    case -1: yp = int16_t(qy - ys / 2); break;
    case -2: yp = int16_t(tscrnys / 2 - ys / 2); break;
    case -3: yp = int16_t(qy * 3 - ys / 2); break;
    default: break;
    }
}

void PlainGraph::DTransform_Pos(double &xp, double &yp, double &xs, double &ys) const
{
    if (xs == 0) {
        xp = 0;
        yp = 0;
        xs = scrnxs;
        ys = tscrnys;
        return;
    }
    const int qx = scrnxs / 4, qy = tscrnys / 4;
    if (xp == -1)
        xp = qx - xs / 2;
    else if (xp == -2)
        xp = scrnxs / 2 - xs / 2;
    else if (xp == -3)
        xp = qx * 3 - xs / 2;
    if (yp == -1)
        yp = qy - ys / 2;
    else if (yp == -2)
        yp = tscrnys / 2 - ys / 2;
    else if (yp == -3)
        yp = qy * 3 - ys / 2;
}

bool PlainGraph::performKeyEquivalent(int character, bool *stepped)
{
    // The key's whole character, as CHKKEY gives it: the arrows step on their function-key codes, and no
    // other key shares a code with them by its low byte.
    const bool took = autovar_key(character);
    if (stepped)
        *stepped = took;
    // Keys the view does not take for a variable go on to the window; either way the screen keeps them.
    return (trunc32(glob_options) & 1) == 0;
}
