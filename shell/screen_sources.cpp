// What the screens show of the recorder: the serial ports, the online channel names of the definition
// and the channel names of the loaded recording in the pop-up lists of script controls, and the loaded
// recording's interpolation table, mask and channel values for the topographic map; the online channels and
// the loaded recording's channels, markers and notes for the graphs and the viewer. The screens sit below
// the recorder and cannot reach it; this installs the recorder's answers into their source hooks.
#include "shell/screen_sources.h"

#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/textcodec.h"
#include "recorder/files/def_file.h"
#include "recorder/online/online_engine.h"
#include "platform/ports/ports.h"
#include "recorder/topt_zd.h"
#include "recorder/files/zdd_file.h"
#include "recorder/files/zdd_format.h"
#include "recorder/files/zdd_notes.h"
#include "screens/controls/controls.h"
#include "screens/controls/topo.h"
#include "screens/graphs/graphs.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

QStringList online_channels()
{
    QStringList names;
    for (int i = 0; i < onl_onchans && i < NUM_CHANNELS; ++i)
        names << (chnames[i] ? textcodec::decodeMacRoman(QByteArray(chnames[i])) : QString());
    return names;
}

QStringList serial_ports()
{
    return serialitems;
}

QStringList recording_channels()
{
    QStringList names;
    if (!loadflag)
        return names;
    for (int i = 0; i < cchanum && i < NUM_CHANNELS; ++i)
        names << GetChName(i);
    return names;
}

// ---- The topographic table of the loaded recording ----

// A name of the map parameters (32 characters, not always terminated) as a path in the recording's folder.
QString Construct_TPath(const char *name)
{
    const QByteArray n(name, qsizetype(strnlen(name, 32)));
    return QFileInfo(zddpath).absolutePath() + QLatin1Char('/') + QString::fromLatin1(n);
}

// The interpolation table: the 4458-byte header (SYNC 0x4954), then XSIZ x YSIZ records of 26 bytes. A
// file shorter than its grid gives the records it holds; the rest lie outside the head.
int rdipltab(const QString &path, TopoTable &t)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = f.read(MAPHD0_BYTES);
    if (head.size() != MAPHD0_BYTES)
        return -1;
    auto h = std::make_unique<MAPHD0>();
    _cpy_mp0(reinterpret_cast<const uint8_t *>(head.constData()), *h);
    if (h->SYNC != MAPHD0_SYNC)
        return -1;
    t.xsiz = h->XSIZ;
    t.ysiz = h->YSIZ;
    std::memcpy(t.coltab.data(), h->COLTAB, t.coltab.size());
    const int64_t grid = int64_t(t.xsiz) * t.ysiz;
    const QByteArray body = f.read(grid * MAPHD_BYTES);
    const int n = int(body.size() / MAPHD_BYTES);
    std::vector<MAPHD> records(static_cast<size_t>(n));
    if (n > 0)
        _cpy_mp1(reinterpret_cast<const uint8_t *>(body.constData()), records.data(), n);
    t.pixels.assign(size_t(grid), TopoPixel{});
    for (int i = 0; i < n; ++i) {
        const MAPHD &r = records[size_t(i)];
        TopoPixel &p = t.pixels[size_t(i)];
        p.nb[0] = r.NB1, p.nb[1] = r.NB2, p.nb[2] = r.NB3, p.nb[3] = r.NB4;
        p.mul[0] = r.NB1M, p.mul[1] = r.NB2M, p.mul[2] = r.NB3M, p.mul[3] = r.NB4M;
        p.div[0] = r.NB1D, p.div[1] = r.NB2D, p.div[2] = r.NB3D, p.div[3] = r.NB4D;
    }
    return 0;
}

// The mask: one pair of bytes per record, its flag first. Records beyond the file stay outside the head.
int rdmsktab(const QString &path, TopoTable &t)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray m = f.read(qint64(t.pixels.size()) * 2);
    for (size_t i = 0; i < t.pixels.size(); ++i)
        t.pixels[i].flag = qsizetype(2 * i) < m.size() ? int8_t(m[qsizetype(2 * i)]) : 0;
    return 0;
}

struct LoadedTopo {
    QString key; // the recording and its table files as last loaded
    bool loaded = false;
    TopoTable table;
};

LoadedTopo &topo()
{
    static LoadedTopo t;
    return t;
}

void freetop()
{
    topo().loaded = false;
    topo().table = TopoTable{};
}

int LoadTopoData()
{
    freetop();
    TopoTable t;
    int r = rdipltab(Construct_TPath(mappar.IPL_NAME[0]), t);
    if (r == 0)
        r = rdmsktab(Construct_TPath(mappar.MSK_NAME[0]), t);
    if (r != 0)
        return r;
    topo().table = std::move(t);
    topo().loaded = true;
    return 0;
}

// The tables follow the loaded recording: they are read again when the recording or its table files
// changed since they were last read.
QString recording_key()
{
    auto stamp = [](const QString &p) {
        const QFileInfo i(p);
        return QStringLiteral("%1:%2:%3").arg(p).arg(i.size()).arg(i.lastModified().toMSecsSinceEpoch());
    };
    return stamp(zddpath) + QLatin1Char('|') + stamp(Construct_TPath(mappar.IPL_NAME[0])) + QLatin1Char('|') +
           stamp(Construct_TPath(mappar.MSK_NAME[0]));
}

int prepare_map(uint32_t t, double fac, const TopoTable *&table, std::vector<TopoChannel> &channels)
{
    if (!loadflag || !extens[EXT_MAPPAR].loaded)
        return 0;
    const QString key = recording_key();
    if (key != topo().key) {
        topo().key = key;
        LoadTopoData();
    }
    if (!topo().loaded)
        return -1;
    QFile f(zddpath);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    channels.clear();
    for (int i = 0; i < cchanum && i < NUM_CHANNELS; ++i) {
        const CHANPAR &cp = chpar[i];
        TopoChannel c;
        uchar b[2] = {0, 0};
        const int64_t pos = _getfpos(cp, double(t));
        if (pos >= 0 && f.seek(pos) && f.read(reinterpret_cast<char *>(b), 2) == 2) {
            const int16_t diff = int16_t(uint16_t((b[0] << 8) | b[1]) - cp.CHN_OFFSET);
            c.value = trunc16(fac * diff);
        }
        c.xmap = cp.CP_XMAP;
        c.ymap = cp.CP_YMAP;
        c.name = QString::fromLatin1(cp.CHN_NAME, qsizetype(strnlen(cp.CHN_NAME, sizeof cp.CHN_NAME)));
        channels.push_back(c);
    }
    table = &topo().table;
    return 1;
}

// ---- The loaded recording for the viewer panels ----

int recording_channel_count()
{
    return loadflag ? std::clamp<int>(cchanum, 0, NUM_CHANNELS) : 0;
}

void describe_channel(const CHANPAR &cp, GraphChannelDef &d)
{
    d.name = textcodec::decodeMacRoman(QByteArray(cp.CHN_NAME, qsizetype(strnlen(cp.CHN_NAME, sizeof cp.CHN_NAME))));
    d.unit = textcodec::decodeMacRoman(QByteArray(cp.CHN_UNIT, qsizetype(strnlen(cp.CHN_UNIT, sizeof cp.CHN_UNIT))));
    d.rate = cp.CP_SHERTZ;
    d.fyrange = cp.CP_FYRANGE;
    d.hasOffset = cp.CHN_OFFSET != 0;
    d.sdoffs = cp.CP_SDOFFS != 0;
    d.yflout = cp.CP_YFLOUT;
    d.fvticks = cp.CP_FVTICKS;
    d.fhticks = cp.CP_FHTICKS;
    d.ftmpoff = cp.CP_FTMPOFF;
    d.bflags = cp.CP_BFLAGS;
}

bool recording_channel(int c, GraphChannelDef &d)
{
    if (c < 1 || c > recording_channel_count())
        return false;
    describe_channel(chpar[c - 1], d);
    return true;
}

// Online channel c's definition record (the channel's parameters in the loaded definition).
CHANPAR *online_channel(int c)
{
    return c >= 1 && c <= numchans && c <= NUM_STAT_ENTRIES ? chandata.CHN_PAR[c - 1] : nullptr;
}

bool recording_note(int i, GraphNote &n)
{
    if (i < 0 || i >= NUM_NOTES)
        return false;
    const ENOTES &e = enotes[i];
    n.MS = e.MS;
    n.FLAGS = e.FLAGS, n.BGCOL = e.BGCOL, n.FGCOL = e.FGCOL, n.TXCOL = e.TXCOL, n.FONT = e.FONT;
    n.RELYP = e.RELYP, n.CHAN = e.CHAN;
    n.XP = e.XP, n.YP = e.YP, n.XS = e.XS, n.YS = e.YS;
    n.TEXT = QByteArray(e.TEXT, qsizetype(strnlen(e.TEXT, NOTE_TEXT_SIZE)));
    return true;
}

void set_recording_note(int i, const GraphNote &n)
{
    if (i < 0 || i >= NUM_NOTES)
        return;
    ENOTES &e = enotes[i];
    e.MS = n.MS;
    e.FLAGS = n.FLAGS, e.BGCOL = n.BGCOL, e.FGCOL = n.FGCOL, e.TXCOL = n.TXCOL, e.FONT = n.FONT;
    e.RELYP = n.RELYP, e.CHAN = n.CHAN;
    e.XP = n.XP, e.YP = n.YP, e.XS = n.XS, e.YS = n.YS;
    std::memset(e.TEXT, 0, sizeof e.TEXT);
    std::memcpy(e.TEXT, n.TEXT.constData(), size_t(std::min<qsizetype>(n.TEXT.size(), NOTE_TEXT_SIZE)));
}

int32_t save_panel_settings(int c, double ymax, double xtk, double ytk, double offset, uint16_t flags, bool xtflg,
                            bool ytflg)
{
    ViewerPanelSettings p;
    p.width = 1;
    p.flags = flags;
    p.chan = int16_t(c);
    p.YMAX = ymax, p.XTK = xtk, p.YTK = ytk, p.OFFSET = offset;
    p.XTFLG = xtflg, p.YTFLG = ytflg;
    return _savset(&p, 1);
}

// The viewer's panels as the recording keeps their settings (SZDDHD): every panel by its number.
int viewer_panels(ViewerPanelSettings *panels, int max)
{
    const int n = std::min(max, NUM_CHANGRAPHS);
    for (int i = 0; i < n; ++i) {
        const CHANNELGRAPH &cg = changraph[i];
        ViewerPanelSettings &p = panels[i];
        p.width = uint16_t(cg.XS);
        p.flags = uint16_t(cg.FLAGS & 0xFFFF);
        p.chan = cg.CHAN[0];
        p.YMAX = cg.YMAX, p.XTK = cg.XTK, p.YTK = cg.YTK, p.OFFSET = cg.OFFSET;
        p.XTFLG = cg.XTFLG, p.YTFLG = cg.YTFLG;
    }
    return n;
}

} // namespace

void install_screen_sources()
{
    set_viewer_panels_source(viewer_panels);
    ControlListSources &s = control_list_sources();
    s.onlineChannels = online_channels;
    s.serialPorts = serial_ports;
    s.recordingChannels = recording_channels;
    topo_sources().prepare = prepare_map;

    // The online channels: their count, the online engine's current values, rings and scale factors, and
    // their definition records.
    OnlineSampleSource &o = online_sample_source();
    o.count = [] { return std::min<int>(numchans, NUM_STAT_ENTRIES); };
    o.CVAL = chandata.CVAL;
    static_assert(CVAL_RING == CVALB_SIZE, "the graphs read the online engine's rings as they are");
    o.CVALB = chandata.CVALB;
    o.CVALBO = chandata.CVALBO;
    o.CVALBC = chandata.CVALBC;
    o.SCLFAC = chandata.SCLFAC;
    o.OFFSET = chandata.OFFSET;
    o.definition = [](int c, GraphChannelDef &d) {
        const CHANPAR *cp = online_channel(c);
        if (cp)
            describe_channel(*cp, d);
        return cp != nullptr;
    };
    o.setDefinition = [](int c, double fyrange, bool autozero) {
        if (CHANPAR *cp = online_channel(c)) {
            cp->CP_FYRANGE = float(fyrange);
            cp->CP_BFLAGS = uint16_t(autozero ? cp->CP_BFLAGS | 0x8000 : cp->CP_BFLAGS & ~0x8000);
        }
    };
    o.writeDefinition = [] {
        if (!lastdef.isEmpty())
            ZDUtils::_writdef(lastdef);
    };

    RecordingSource &r = recording_source();
    r.channelCount = recording_channel_count;
    r.channel = recording_channel;
    r.setRange = [](int c, double v) {
        if (c >= 1 && c <= recording_channel_count())
            chpar[c - 1].CP_FYRANGE = float(v);
    };
    r.setFlags = [](int c, uint16_t f) {
        if (c >= 1 && c <= recording_channel_count())
            chpar[c - 1].CP_BFLAGS = f;
    };
    r.loadWindow = [](int c, int64_t offset, double *data, uint32_t n) {
        return int(ZDUtils::LoadZDDChan(c, offset, data, n));
    };
    r.mrklist = mrklist;
    r.markerCount = NUM_MARKERS;
    r.cutStart = &gbm.c_startms;
    r.cutStop = &gbm.c_stopms;
    r.relmst = &relmst;
    r.absmst = &absmst;
    r.stopms = &stopms;
    r.insertMarker = InsertMarker;
    r.clearMarker = ClearMarker;
    r.resetMarkers = ResetMarkers;
    r.sortMarkers = SortMarkers;
    r.writeMarkers = [] { return SetMrk(7, 0); };
    r.noteCount = NUM_NOTES;
    r.note = recording_note;
    r.setNote = set_recording_note;
    r.sortNotes = ZDUtils::SortNotes;
    r.notesMath = ZDUtils::DoNotesChannelMath;
    r.setNotes = [](int chan, uint32_t time, const QString &text, double pos, int type) {
        return ZDUtils::SetNotes(chan, time, text, pos, type);
    };
    r.writeFailure = [] { return zddpath + QStringLiteral(": ") + block_write_failure(); };
    r.saveSettings = save_panel_settings;
}
