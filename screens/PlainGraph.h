// The script screen view: the target of every 2-D drawing statement. A view keeps a persistent back-store
// picture of its drawing area; drawing statements paint into it (or into the canvas picture, a picture
// buffer or a picture window, as the drawing target rules choose), and the window that shows the view only
// copies it to the screen. The drawing model needs no widget: a view without a window draws all the same.
//
// Positions follow the script screens' conventions: scripts give y downwards from the top, the view
// measures y upwards from the bottom (flipped with tscrnys); the conversion to the painter's y-down
// coordinates happens once, at the painter, by the height of the picture actually drawn into.
#pragma once

#include "screens/coltab.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QWidget;
class TCL_EXECUTE;
struct ABUFF;
class PictureDocument;

constexpr int16_t FOCUS_VIEW = 0;  // draw into the view, the selected picture buffer or picture window
constexpr int16_t FOCUS_IMAGE = 1; // draw into the canvas picture (canvasPicture())

// One picture buffer of the process-wide table picpars.
struct PICBUFF {
    QImage image; // the buffer's picture; a null image when the buffer is empty
    int16_t XP = 0, YP = 0;   // position given when a file was stored (recorded only)
    int16_t XS = 0, YS = 0;   // natural size of the stored file, or the size the SCREEN statement gave
    int16_t DXS = 0, DYS = 0; // pixel size of the picture as stored
    int32_t TIME = 0;         // display time given when a file was stored (recorded only)
};
constexpr int NUM_PICBUFFS = 32;
extern PICBUFF picpars[NUM_PICBUFFS];

// A picture window that drawing can be sent to (the picture document of the WINDOW statement).
class PictureDocument : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QImage &picture() = 0;
    // Called after drawing into the picture: the window shows it again.
    virtual void pictureChanged() = 0;
};

// The overlay picture of a view (WINDOW with flags 2 or 3): a picture shown above the drawing area at a
// rectangle of the view, drawn into by CIRCLE's overlay forms.
struct OverlayPicture {
    QImage image;
    QRect rect; // in the view's window, y down
};

class PlainGraph : public QObject {
    Q_OBJECT
public:
    // initWithFrame: a view of the given size; the back-store is white.
    PlainGraph(int width, int height, QObject *parent = nullptr);
    ~PlainGraph() override;

    // ---- Fields (the system's names) ----
    uint16_t cxp = 0, cyp = 0; // the pen, view coordinates
    QColor fgcolor;
    int16_t last_ctrl_bnum = 0;
    int16_t radio_index = 0;
    int16_t focus = FOCUS_VIEW;
    QColor bgcolor = Qt::white;
    int16_t bgicolor = 7;
    int16_t screen = 0; // 0: the view; n > 0: picture buffer n, or the picture window pv
    QPointer<PictureDocument> pv;
    int16_t flush = 0;
    uint16_t scrnxs = 0, scrnys = 0, tscrnys = 0;
    uint16_t control_ref = 0;
    QPointer<QWidget> mywindow;
    QString font = QStringLiteral("Helvetica");
    dRGBCOL coltab[NUM_COLOURS]{};
    dRGBCOL firecols[NUM_FIRECOLS]{};
    double zddcurs = 0;
    TCL_EXECUTE *tcle = nullptr;
    QImage bgimage; // the canvas picture of the view's own; null when there is none
    // The picture buffer (1..32) whose picture is the canvas, shared with the buffer: drawing into either
    // shows in both. 0: the canvas, if any, is bgimage. A buffer whose picture is replaced or released
    // leaves its old picture to the canvas, as the view's own.
    int16_t canvasbuff = 0;
    std::unique_ptr<OverlayPicture> overlayview;

    // The view's own back-store (what the window shows when there is no canvas picture).
    QImage store;

    // ---- Colour table ----
    void DefColtab();
    void DefineColor(int16_t index, double red, double green, double blue);
    void GetColtab(int16_t index, uint32_t vr, uint32_t vg, uint32_t vb) const;
    // Makes an entry the current drawing colour; an index outside the table leaves it as it was and
    // returns false.
    bool setRGBiColor(uint16_t index);
    QColor GetCol(int16_t index) const;
    QColor GetColorfromIndex(int16_t index) const { return GetCol(index); }
    // The colour of an entry, or an invalid colour for an index outside the table.
    QColor entry(uint16_t index) const;
    QColor currentColor() const { return current; }

    // ---- Drawing target and display ----
    void LockFocus();
    void UnlockFocus();
    void Screendirty();
    void ClrScreen(uint16_t colour);
    void DoFlush(int16_t mode);
    void Transform_Pos(int16_t &xp, int16_t &yp, int16_t &xs, int16_t &ys) const;
    void DTransform_Pos(double &xp, double &yp, double &xs, double &ys) const;
    // A key that no statement took: steps the key-driven automatic variables (stepped, when given, tells
    // whether one took the key). Returns true when the view keeps the key.
    bool performKeyEquivalent(int character, bool *stepped = nullptr);
    // The picture the view's window shows (the canvas picture, or the back-store).
    const QImage &shownImage() const { return hasCanvas() ? canvasPicture() : store; }
    // The canvas picture (a null picture when there is none), and whether there is one.
    const QImage &canvasPicture() const { return canvasbuff > 0 ? picpars[canvasbuff - 1].image : bgimage; }
    bool hasCanvas() const { return !canvasPicture().isNull(); }
    // Shows the window's content again now (the view's display).
    void display();
    // Asks the window to show its content again at its next paint.
    void setNeedsDisplay();
    // What of the shown picture changed since the last call (the window takes it when it shows the view
    // again): the region of the back-store's pixels that the drawing operations changed, in its pixel
    // coordinates; none (std::nullopt) when that is not known, and the whole picture is to be shown.
    std::optional<QRegion> takeChanges();

    // ---- Drawing primitives ----
    void MoveTo(double x, double y);
    void LineTo(double x, double y, uint16_t fgcol, double width);
    void Polygon(const ABUFF &array, int16_t fgcol, int16_t bgcol, int16_t flags);
    void Frame(double x, double y, double xs, double ys, int16_t fgcol, int16_t bgcol, uint16_t flag);
    void Circle(int16_t x, int16_t y, double dm, uint16_t bgcol, uint16_t fgcol, uint16_t flag, double sangle,
                double eangle);

    // ---- Text ----
    static void TextSize(const QString &text, int16_t fsize, double &width, double &height);
    void Text(const QString &text, double x, double y, int16_t fs, double xs, double ys, int16_t fgcol, int16_t bgcol,
              int16_t frcol, uint16_t flag);
    void xText(const QString &text, double x, double y, int16_t fs, double xs, double ys, int16_t fgcol,
               int16_t bgcol, int16_t frcol, uint16_t flag);
    void FormText(const QString &text, int16_t size, int16_t fgcol, int16_t bgcol, int16_t xp, int16_t yp, int16_t xs,
                  int16_t ys, uint8_t flg);
    // One line of the dump: "%04x:" of the offset and "%04x " of up to 16 values from it.
    static QString AdumpLine(const ABUFF &array, uint32_t offset);
    void Adump(int16_t array, int16_t xp, int16_t yp, int16_t xs, int16_t ys, int16_t fgcol, int16_t bgcol,
               int16_t fsize);

    // ---- Pictures ----
    int DrawPict(const QString &path, int16_t xp, int16_t yp, double xs, double ys, int16_t time, int16_t pbuff);
    static void GetPictOrgSize(const QString &path, int16_t &xs, int16_t &ys);
    static void GetPicSize(const QString &path, int16_t vx, int16_t vy);
    static QImage resizeImage(const QImage &image, QSize size);
    static void KillPicts();
    // Buffer n (1..32) gets the picture (a null one empties it); a canvas that shared the old picture keeps
    // it as its own. Every change of a buffer's picture object goes through here.
    static void setBufferPicture(int n, const QImage &picture);
    int saveAsJpegWithName(const QString &path, int16_t number);

    // The painter of the locked target (nullptr when the target has no picture), and that picture's height,
    // by which view y becomes the painter's y.
    QPainter *painter() { return lockedPainter.get(); }
    int targetHeight() const { return lockedHeight; }
    // The picture drawing goes to now (by the target rules), or nullptr.
    QImage *targetImage();
    // Drawing goes into a child view's own picture (a strip chart, a value display, a viewer panel) until
    // popFocus: the view's operations then measure y from that picture's bottom (tscrnys is its height),
    // and whatever was focused before is focused again afterwards.
    void pushFocus(QImage &image);
    void popFocus();

signals:
    // The window shows the view's content again (display now, or at the next paint).
    void displayNow();
    void displayLater();

private:
    QColor current = Qt::black;
    std::unique_ptr<QPainter> lockedPainter;
    QImage *lockedImage = nullptr;
    int lockedHeight = 0;
    int lockDepth = 0;
    bool dirtyPending = false;
    struct SavedFocus {
        std::unique_ptr<QPainter> painter;
        QImage *image = nullptr;
        int height = 0, depth = 0;
        uint16_t tscrnys = 0;
        bool dirty = false;
    };
    std::vector<SavedFocus> focusStack;

    // Where the back-store changed since the window last took the changes. Operations that know where
    // they draw keep it here; any other writing into the back-store changes the picture's cache key
    // (every writer detaches it) without a region kept, and then the whole picture counts as changed.
    QRegion changes;
    bool changesUnknown = true;
    qint64 trackedKey = 0;   // the back-store's cache key after the last change that was kept
    bool storeShown = false; // the window was shown the back-store (not the canvas picture) last time
    // The back-store is one colour (plainColour) everywhere outside offPlain while plainKnown: a clear in
    // that colour then only has to paint offPlain again.
    bool plainKnown = false;
    QColor plainColour;
    QRegion offPlain;

    // Before an operation that keeps where it draws: whether it draws into the back-store by its own lock
    // (nested drawing belongs to its caller, who keeps nothing). A back-store written since the last
    // kept change makes the changes unknown.
    bool knownDrawBegins();
    void followStore();
    // After it has drawn (before its lock ends): the rectangle it drew into, in painter coordinates,
    // widened by pad pixels on every side.
    void keepDrawn(const QRectF &drawn, double pad);
    void keepDrawn(const QRegion &drawn);

    void fillIn(QPainter &p, const QPainterPath &path, uint16_t index);
    void strokeIn(QPainter &p, const QPainterPath &path, uint16_t index, Qt::PenCapStyle cap = Qt::FlatCap);
    QRectF drawTextAt(QPainter &p, const QString &text, const QFont &font, const QColor &colour, double x, double yBottom);
};

// The view of an interpreter's current drawing target, or nullptr when there is none.
PlainGraph *current_view(const TCL_EXECUTE &ex);

// A picture file a script names, read by the rule of every such file (a regular file, opened without
// blocking, of a bounded size); a null image when it cannot be read.
QImage read_picture_file(const QString &path);
