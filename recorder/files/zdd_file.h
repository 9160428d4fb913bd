// Operations on ZDD recordings: loading one into the recording tables of zdd_format.h, creating new
// recordings and adding channels, moving one channel's samples between the file and script arrays,
// cutting a recording to its global marker range, the online raw file's header, and what scripts ask
// about the loaded recording.
#pragma once

#include "recorder/files/zdd_format.h"

#include <QString>

#include <cstdint>

class QIODevice;
struct ABUFF;

constexpr int NEW_CHANNEL_PIECE = 50000000; // bytes moved at a time when a channel is added
constexpr int CUT_PIECE = 1000000;          // bytes moved at a time when a recording is cut

// What the viewer keeps of one of its panels, as far as its settings go back into the recording.
struct ViewerPanelSettings {
    uint16_t width = 0;  // 0: the panel is not in use
    uint16_t flags = 0;  // bit 0 autozero, bit 1 automatic range, bit 15 not a recorded channel
    int16_t chan = 0;    // CHAN[0]: the 1-based channel shown
    double YMAX = 0, XTK = 0, YTK = 0, OFFSET = 0;
    bool XTFLG = false, YTFLG = false;
};
constexpr int NUM_VIEWER_PANELS = 16;

// The viewer's panels live with the screens, which install their reader at start-up: it fills up to max
// panels' settings (by panel number) and gives their count. Without it no panel is in use.
using ViewerPanelsSource = int (*)(ViewerPanelSettings *panels, int max);
void set_viewer_panels_source(ViewerPanelsSource source);
// The settings of the viewer's panels now (NUM_VIEWER_PANELS entries at most); their count.
int viewer_panel_settings(ViewerPanelSettings *panels, int max);

// The topographic tables of a recording with a MAPPAR block are loaded by the screens, which install
// their loader at start-up; the recording loader calls it once the blocks are read.
using MapLoader = void (*)();
void set_map_loader(MapLoader loader);

namespace ZDUtils {
// 0, or -1 on any failure (the recording tables then hold no loaded recording: loadflag 0).
int32_t LoadZddFile(const QString &path);
// A new recording without channels at global rate msr (Hz); totsecs is not used. 0, or -1.
int32_t CreateNewZDD(const QString &path, double msr, double totsecs);
// Adds a channel of zero samples to the recording at path (a new one at the global rate gsrate) or, for
// an empty path, to the loaded one, and loads the result. The file is replaced once, when the new one is
// whole: on any failure the file at that name stays as it was. 0 (also when the name exists), -1 the
// file cannot be created or loaded, -3 the channel rate does not divide the global rate, -4 name, unit
// or channel count too large, -5 the file does not open, -6 no memory.
int32_t NewZDDFile(const QString &path, double gsrate, double ttime, const QString &name, double srate,
                   int32_t dsize, int32_t dtype, int32_t offset, int32_t mfac, int32_t dfac, const QString &unit);
// Writes name, unit, kind, size and scaling of every loaded channel into the channel headers of path.
int32_t WriteZDDHeader(const QString &path);
// Array anum into channel c from sample offset on: 0, -1 nothing loaded, -2 bad channel, -3 bad array
// number, -4 array without storage, -5 the file does not open, -6 no memory.
int32_t SaveChannel(int32_t c, int32_t anum, int64_t offset, int64_t length);
// The scaled samples of channel c (1..80) from sample offset on into the array (cleared first). 0, or -1.
int32_t LoadZDDChan(int32_t c, int64_t offset, ABUFF &array);
int32_t LoadZDDChan(int32_t c, int64_t offset, double *data, uint32_t size);
// Cuts the recording at path to its global marker range: 0, -1 it does not load, -2 it does not open,
// -3 an empty range in a channel, -5 a file that is not cut (header flags without bits 1 and 2).
int32_t TruncateFile(const QString &path, int32_t flags);
// Runs _savset; both tables are not used.
void CopyBackZDDFlags(const ViewerPanelSettings *panels, int count);
// The 1-based number of the loaded channel of that name (any case); 0 when none or nothing is loaded.
int32_t GetZDDNum(const QString &name);
// The number of a channel of the online definition by name (see zdd_file.cpp); -1 when none.
int32_t GetChannelIndex(const QString &name);
// The position of a name among the used definition channels (1-based); 0 when none.
int32_t uGetChannelIndex(const QString &name);
} // namespace ZDUtils

// The viewer's display settings into chpar, then the CHPARS block rewritten.
int32_t _savset(const ViewerPanelSettings *panels, int count);

// The online raw file's header for the online channels (channels 0) or the given count: 0, or -1.
int32_t RawHeader(QIODevice &file, int channels);

// Values of the loaded recording for scripts; n is a 1-based channel (outside 1..80 the numbers are 0).
double GetZDDVers();
double GetZDDGF();
double GetZDDSr(int32_t n);
double GetZDDOF(int32_t n);
double GetZDDMF(int32_t n);
double GetZDDDF(int32_t n);
QString GetChnName(int32_t n);
QString GetChnUnit(int32_t n);
QString GetChName(int32_t i); // entry i of chpar, from 0

// File position of the sample at t ms of a channel.
int64_t _getfpos(const CHANPAR &cp, double t);
// BCD time 0xHHMMSS00 as "hh<sep>mm<sep>ss<sep>000" (just "hhmmss" without a separator); BCD date
// 0xDDMMYY00 as "dd<sep>mm<sep>yy".
QString _getrstime(uint32_t bcd, char sep);
QString _getrsdate(uint32_t bcd, char sep);
// The digits at positions 0, 1, 3, 4, 6, 7 of a time or date text as BCD 0xAABBCC00.
uint32_t _strtobcd(const QString &text);
// The current date "dd.mm.yy" and time "hh:mm:ss".
void _datimstr(QString &date, QString &time);
// Trims a name field in place: leading spaces go; it ends at the first space, control character, ",",
// ":", "=" or "[".
void _strend(char *text, int length);
