// Online graphs and the recorded-file viewer: the slot table of the strip charts and value displays, the
// panel table of the viewer, the array plotter, and the sources they read.
//
// Slots 1..16 of `graph` are strip charts, 17..32 value displays; each slot that shows something has a
// child widget of its screen's window (`KL_Value`) with a back-store picture of its own, so that a strip
// chart draws one point at a time from the background pass without repainting. A strip chart set up at the
// place of the slot before it shares that slot's widget: both traces are drawn into the one picture, which
// is as large as the largest of them, each slot drawing in its own size from the top-left corner. The 16
// viewer panels of `changraph` show windows of the loaded recording (or script arrays) in a plotting view
// that repaints from the panel's sample buffers.
//
// The screens sit below the recorder: the online channels and the loaded recording reach the graphs only
// through the sources below, which the shell installs (and tests fill directly).
#pragma once

#include "engine/TCL_structs.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class PlainGraph;
class QDialog;
class TCL_EXECUTE;


constexpr int NUM_STRIP_CHARTS = 16;
constexpr int NUM_CHANGRAPHS = 16;    // viewer panels
constexpr int MAX_PANEL_CURVES = 8;
constexpr int NUM_ONLINE_SOURCES = 80; // online channel entries a source may offer
constexpr int CVALB_SIZE = 512;        // values in a channel's ring
constexpr int PANEL_HEADER = 20;      // height of a viewer panel's header row
constexpr int GRAPH_UI_HEIGHT = 24;   // the control strip of an online channel panel

// GRAPH FLAGS bits.
constexpr uint32_t GF_AUTOZERO = 0x0001;
constexpr uint32_t GF_ZERO_BOTTOM = 0x0004;
constexpr uint32_t GF_VALUE_DRIVEN = 0x0008;
constexpr uint32_t GF_LABEL_3 = 0x0020;
constexpr uint32_t GF_LABEL_2 = 0x0040;
constexpr uint32_t GF_KEEP_OFFSET = 0x0100;
constexpr uint32_t GF_ARRAY = 0x0200;
constexpr uint32_t GF_NEEDLE = 0x1000;
constexpr uint32_t GF_PANEL = 0x2000;
constexpr uint32_t GF_BAR = 0x4000;
constexpr uint32_t GF_SCALED = 0x8000;
constexpr uint32_t GF_INVERTED = 0x20000;

// GRAPH ENDFLG bits.
constexpr int16_t EF_WRAPPED = 0x0001;
constexpr int16_t EF_RESTART = 0x0010;
constexpr int16_t EF_WRAP_NEXT = 0x0020;
constexpr int16_t EF_STOP_AT_END = 0x0040;
constexpr int16_t EF_STOPPED = 0x0080;
constexpr int16_t EF_PEN_UP = 0x0100;
constexpr int16_t EF_SEEN = 0x0200;

// Channel definition flag bits (`CP_BFLAGS`) the graphs read and set.
constexpr uint16_t CPB_GRID = 0x0010;
constexpr uint16_t CPB_GRD2 = 0x0080;
constexpr uint16_t CPB_IM1 = 0x4000;
constexpr uint16_t CPB_IM2 = 0x8000;

class KL_Value;

// One slot of the online graph table.
struct GRAPH {
    int16_t XP = 0, YP = 0, XS = 0, YS = 0;
    int16_t BCOL = 0, FCOL = 0, CCOL = 0;
    int16_t BNUM = 0;
    int16_t CNUM = 0;   // > 0 online channel, < 0 script variable (or array with GF_ARRAY), 0 none
    int64_t TIME = 0;   // update interval in µs; 0 = free
    int64_t TIMER = 0;  // time of the next update
    double YMAX = 0, YMIN = 0;
    int16_t CXP = 0, LASTY = 0, LASTV = 0, YNULL = 0, OFFSET = 0;
    double YSFAC = 0;
    uint32_t FLAGS = 0;
    QString TEXT;
    int16_t MABUFF[32] = {};
    double VMAX = 0, VMIN = 0;
    int32_t MAACCU = 0;
    int16_t MACOUNT = 0, GWORLD = 0;
    double XTICKS = 0;
    int16_t NXTICKS = 0, NXTICKSC = 0;
    double YTICKS = 0, PHYS_YTICKS = 0, NYTICKS = 0;
    int16_t XTICKSC = 0, YTICKSC = 0;
    double YSCL1 = 0, YSCLI = 0, SCALE = 0, FOFFSET = 0;
    int16_t YSSIZ = 0, BMIN = 0, BMAX = 0, BDIV = 0, BRCOL = 0;
    int16_t ENDFLG = 0;
    uint32_t ORGFLAGS = 0;
    int16_t MCOUNT = 0, MFLAG = 0, MID = 0;
    int16_t CREF[8] = {};
    int16_t VCNT = 0, DECIMATE = 1, PMULT = 1, DCNT = 1, DRAW = 0;
    QPointer<KL_Value> zd;
    QPointer<PlainGraph> pg;
    int16_t scrnys = 0;
};
extern GRAPH graph[NUM_GRAPHS];

// One viewer panel.
struct CHANNELGRAPH {
    int16_t XP = 0, YP = 0, XS = 0, YS = 0;
    int16_t FCOL = 0, BCOL = 0, TCOL = 0;
    double XTK = 0, YTK = 0, YMIN = 0, YMAX = 0, OFFSET = 0;
    bool YTFLG = false, XTFLG = false;
    uint32_t FLAGS = 0;
    uint32_t TPOS = 0;
    double DTIME = 0;
    uint32_t LNUM = 0;
    int16_t NUMC = 0;
    int16_t CHAN[MAX_PANEL_CURVES] = {};
    int16_t CCOL[MAX_PANEL_CURVES] = {};
    ABUFF *CHBUFF[MAX_PANEL_CURVES] = {};
    ABUFF SCHBUFF[MAX_PANEL_CURVES] = {};
    int16_t MCOUNT = 0, MFLAG = 0, MID = 0;
    QRect VRECT, URECT, SRECT, SRRECT;
    int16_t VCNT = 0, LASTX = -1, LASTY = 0;
    int16_t CREF[8] = {};
};
extern CHANNELGRAPH changraph[NUM_CHANGRAPHS];

// Panel FLAGS bits.
constexpr uint32_t CG_AUTOZERO = 0x00001;
constexpr uint32_t CG_AUTORANGE = 0x00002;
constexpr uint32_t CG_INVERTED = 0x00008;
constexpr uint32_t CG_ARRAYS = 0x08000;
constexpr uint32_t CG_THIN = 0x10000;
constexpr uint32_t CG_AUTORANGE_ONCE = 0x40000;

// ---- Sources ----

// A channel's definition record as the graphs read it.
struct GraphChannelDef {
    QString name, unit;
    double rate = 0;        // CP_SHERTZ
    double fyrange = 0;     // CP_FYRANGE
    bool hasOffset = false; // CHN_OFFSET is not 0
    bool sdoffs = false;    // CP_SDOFFS is not 0
    double yflout = 0, fvticks = 0, fhticks = 0, ftmpoff = 0;
    uint16_t bflags = 0;    // CP_BFLAGS
};

// The online channels: current values, the ring of unread values and the scale factors, by online channel
// (index channel - 1). The online engine points these at its tables; until it runs nothing is there.
struct OnlineSampleSource {
    // The number of online channels now (the engine's numchans); none before acquisition runs.
    int (*count)() = nullptr;
    int16_t *CVAL = nullptr;
    int16_t (*CVALB)[CVALB_SIZE] = nullptr;
    int16_t *CVALBO = nullptr;
    int16_t *CVALBC = nullptr;
    double *SCLFAC = nullptr;
    int16_t *OFFSET = nullptr; // the channel's offset: values are signed when it is not 0
    // The definition record of online channel c (1-based); false when it has none.
    bool (*definition)(int c, GraphChannelDef &d) = nullptr;
    // Range and autozero back into online channel c's definition record.
    void (*setDefinition)(int c, double fyrange, bool autozero) = nullptr;
    // Writes the loaded definition to the file it came from (nothing when none was loaded).
    void (*writeDefinition)() = nullptr;
};
OnlineSampleSource &online_sample_source();

// A note of the loaded recording, as the viewer reads and changes it.
struct GraphNote {
    uint32_t MS = 0xFFFFFFFF;
    uint8_t FLAGS = 0, BGCOL = 0, FGCOL = 0, TXCOL = 0, FONT = 0, RELYP = 0, CHAN = 0;
    uint16_t XP = 0, YP = 0, XS = 0, YS = 0;
    QByteArray TEXT; // Mac OS Roman, at most 35 bytes
};
constexpr int NOTE_TEXT_BYTES = 35;

// The loaded recording: its channels, window loader, markers, cut range and notes.
struct RecordingSource {
    int (*channelCount)() = nullptr; // cchanum
    bool (*channel)(int c, GraphChannelDef &d) = nullptr; // c 1-based
    void (*setRange)(int c, double fyrange) = nullptr;
    void (*setFlags)(int c, uint16_t bflags) = nullptr;
    // The scaled samples of channel c from the sample offset into data; 0 or an error.
    int (*loadWindow)(int c, int64_t offset, double *data, uint32_t n) = nullptr;
    // Markers (ascending), the cut range and the cursor times.
    uint32_t *mrklist = nullptr;
    int markerCount = 0;
    uint32_t *cutStart = nullptr, *cutStop = nullptr;
    uint32_t *relmst = nullptr, *absmst = nullptr, *stopms = nullptr;
    int32_t (*insertMarker)(uint32_t t) = nullptr;
    void (*clearMarker)(uint32_t t) = nullptr;
    void (*resetMarkers)() = nullptr;
    void (*sortMarkers)() = nullptr;
    // Writes the marker blocks into the recording's file: 0, or -1 when they were not written (the file is
    // no longer the recording that was loaded, the disk refused them), with the reason in writeFailure.
    int32_t (*writeMarkers)() = nullptr;
    // Notes: the table's size, one entry, and its replacement.
    int noteCount = 0;
    bool (*note)(int i, GraphNote &n) = nullptr;
    void (*setNote)(int i, const GraphNote &n) = nullptr;
    void (*sortNotes)() = nullptr;
    void (*notesMath)() = nullptr;
    // A note command (pos 9994 .. 9999; 9995 writes the notes into the file): 0, or -1 when a write did not
    // happen, with the reason in writeFailure.
    int32_t (*setNotes)(int chan, uint32_t time, const QString &text, double pos, int type) = nullptr;
    // Why the last write into the recording's file did not happen: the file and the reason.
    QString (*writeFailure)() = nullptr;
    // A panel's display settings into channel c of the loaded recording (flags: bit 0 autozero, bit 1
    // automatic range), written into its file: 0, or non-zero when the write did not happen, with the
    // reason in writeFailure.
    int32_t (*saveSettings)(int c, double ymax, double xtk, double ytk, double offset, uint16_t flags, bool xtflg,
                            bool ytflg) = nullptr;
};
RecordingSource &recording_source();
// Tells the user that the viewer's notes, markers or display settings (`what`) were not written into the
// recording's file, and why: in an alert over the viewer (or over the note editor), where the user looks,
// and in the print window, which keeps a record of it behind the screen.
void tell_unwritten_recording(const char *what);

// ---- Dialogs ----
// Every dialog of the graphs runs modally; a test installs this seam to fill and close it instead
// (the dialog is shown, the seam runs, and its result is what exec would have returned).
std::function<int(QDialog &)> &graph_dialog_seam();
int run_graph_dialog(QDialog &d);
// Puts the dialog's top left corner at a screen point (the control that opened it), kept on the screen
// that shows the point.
void place_graph_dialog(QDialog &d, QPoint topLeft);

// ---- Online graphs (online_graphs.cpp) ----
int SetGraph(PlainGraph &pg, int16_t xp, int16_t yp, int16_t xs, int16_t ys, int16_t fc, int16_t bc, int16_t cc,
             const QString &text, int32_t time, double ymin, double ymax, int16_t ylhsiz, double yticks, int16_t ytc,
             double xticks, int16_t xtc, uint32_t flags, int16_t pbnum, int16_t bnum, int16_t cnum);
int SetValues(PlainGraph &pg, const QString &text, int16_t xp, int16_t yp, int16_t xs, int16_t ys, int16_t fc,
              int16_t bc, int16_t cc, int16_t fsize, int32_t time, int16_t bnum, int16_t cnum);
void StopGraph(int16_t n);
void SetGPars(int16_t n, int16_t type, double val);
double GetGPars(int16_t n, int16_t type);
void SetOLScale(GRAPH &g);
void WrOlDef();
void RdwGraph(int16_t n);
void UpdateGraph(TCL_EXECUTE *ex);
void UpdateValues(TCL_EXECUTE *ex);
void OlGraphLines(int16_t i);
// Formats a script's display text with at most one number and one text conversion; anything else is
// the text as it stands.
QString graph_format(const QString &fmt, double v, const QString &unit);
// The online panel controls.
void GraphUI(PlainGraph &pg, GRAPH &g);
void graphs_reset();
// Draws a chart's frame, grid, labels and title in the font family into a picture nobody sees, once a
// process, so that the fonts are found and loaded before a run that sets up graphs begins: the first text
// a process draws waits for the font database (tens of milliseconds), which at the first NGRAPH or VALUE
// would stall the experiment's timing. Nothing without widgets.
void warm_graph_fonts(const QString &family);

// ---- Array plotter (plotter.cpp) ----
int DrawGraph(PlainGraph &pg, int16_t xp, int16_t yp, int16_t xs, int16_t ys, int16_t fgcol, int16_t bgcol,
              int16_t chans, const double *addvars, int nvars, ABUFF *array, int32_t flag, double offset);
int DrawSonogramm(PlainGraph &pg, ABUFF *list, int16_t n, int32_t blocksize, double xp, double y0, double xs, double ys,
                  double ymax);

// ---- Viewer (viewer.cpp) ----
int DrawZDDGraph(PlainGraph &pg, const QString &text, int16_t xp, int16_t yp, int16_t xs, int16_t ys, int16_t fgcol,
                 int16_t bgcol, int16_t chans, const double *addvars);
int ChannelInfoRedraw(PlainGraph &pg, CHANNELGRAPH &cg, int16_t flag);
void ChannelRedraw(PlainGraph &pg, CHANNELGRAPH &cg, QPainter &p, int w, int h);
void RedrawAllChannels();
void FreeCHGBuff();
void SetZDDCurs(PlainGraph &pg, uint32_t ms);
void ZDD_Cursor_Update(PlainGraph &pg);
void MarkerHandler(PlainGraph &pg, int character);
void install_viewer_handlers();
void viewer_reset();
