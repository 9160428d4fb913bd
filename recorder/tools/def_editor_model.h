// The definition editor's logic: the channel table of the loaded definition (olpars) or of a loaded
// recording's channel headers (chpar) as rows of text and popup columns, the conversions between the
// stored codes and readable values, the rate and power-mode settings, copy and paste of channel records,
// and loading and saving. The editor window is a thin view over it.
#pragma once

#include "recorder/topt_zd.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace rtools {

struct PREPROS {
    const char *pp_name;
    int16_t pp_id;
};
// The preprocessing types in popup order, closed by "end".
extern const PREPROS prepros[25];

class DefEditorModel {
public:
    enum Column {
        COL_NR, COL_NAME, COL_UNIT, COL_SCAN, COL_STORE, COL_SOURCE, COL_IO, COL_SIZE, COL_PREPRO, COL_FMSK,
        COL_RESVD1, COL_RESVD2, COL_OFFSET, COL_MULFAC, COL_DIVFAC, COL_RESOLUTION, COL_YRANGE, COL_YOFFSET,
        COL_MAPX, COL_MAPY, NUM_COLUMNS
    };
    static QString header(int column);
    static QString headerToolTip(int column);
    static bool isPopup(int column);

    DefEditorModel();
    // The editor opened: the clock correction back to 1.0, the default file loaded (an alert text when it
    // could not be).
    QString open(const QString &defaultFile);
    // A file chosen: "" when loaded, else the alert text; the previous file stays on failure.
    QString load(const QString &path);
    bool loaded() const { return files_isloaded != 0; }
    int ftype() const { return ftype_; }
    QString dfile() const { return dfile_; }
    // Edits not yet saved.
    bool modified() const { return modified_; }
    void markModified() { modified_ = true; }

    int rowCount() const;
    QString text(int row, int column) const;
    // Popup columns: the items and the selected index (-1: none).
    QStringList popupItems(int column) const;
    int popupIndex(int row, int column) const;
    bool editable(int row, int column) const;
    QString toolTip(int row, int column) const;
    // An edit of a text column: false with the reason when the value is refused.
    bool setText(int row, int column, const QString &text, QString *refusal = nullptr);
    // A popup choice.
    bool setPopup(int row, int column, int index);

    double get_srate() const;
    uint32_t GetDataRate() const;
    QString dataRateText() const;
    // The global rate field's action (rate in Hz, all channel rates recomputed) and the power-mode matrix.
    bool setGlobalRate(int rate, QString *refusal = nullptr);
    void setPowerMode(int row, int rate);
    int powerModeRow() const;

    // Option-c, Option-v and Option-z on a row.
    void copyRow(int row);
    void pasteRow(int row);
    void undoRow(int row);

    // Save: "" when written, else the alert text. Save as needs a path whose extension begins "def".
    QString save();
    QString saveAs(const QString &path);

private:
    bool setTextImpl(int row, int column, const QString &text, QString *refusal);
    bool setPopupImpl(int row, int column, int index);
    CHANPAR &shown(int row) const;
    int16_t files_isloaded = 0;
    int ftype_ = 0;
    QString dfile_;
    bool modified_ = false;
};

} // namespace rtools

namespace rtools {

// The definition options dialog's values: the loudness and the flag bits of tadds.
struct DefOptions {
    int loudness = 0;
    bool lcd_pwr = false, sens_pwr = false, block_keys = false, ecg_click = false, ecg_beep = false,
         uart_pol = false, uart_io = false;
    static DefOptions fromTadds();
    // OK: the loudness text's integer (low 8 bits; 0 when it is no number) and every bit into tadds.
    void store(const QString &loudnessText) const;
};

// The channel sets dialog's logic on the working copy xchnindex.
class ChannelSets {
public:
    // type bit 0: the definition's sets (else the recording's); bit 1: sets 5 to 8 disabled.
    ChannelSets(int type, int channels);
    int type() const { return type_; }
    // Positions shown (4 to 12).
    int channels() const { return channels_; }
    // Channels offered: their names after "------".
    QStringList items() const;
    // The selected item of set s (1..8), position k (1..16).
    int selected(int s, int k) const;
    uint8_t entry(int s, int k) const;
    bool enabled(int s) const { return !(type_ & 2) || s <= 4; }
    // A choice: i > 0 stores it; 0 removes the position.
    void choose(int s, int k, int i);
    // OK: the sets into the definition (written to its file) or the recording (its block written); "" or
    // the reason a write failed.
    QString ok() const;

private:
    int count() const;
    void update();
    int type_;
    int channels_;
};

} // namespace rtools

namespace rtools {

// The channel preprocessing dialog's logic: the three parameter lines of a preprocessing type on a
// working copy of one channel record.
class PreproModel {
public:
    struct Line {
        bool visible = false;
        QString caption;
        QStringList items; // empty: no popup
        int selected = -1;
        QString value;     // the raw value field
    };
    // type: a row of prepros.
    PreproModel(const CHANPAR &channel, int type);
    // Whether choosing the type code opens the dialog.
    static bool opensFor(int code);
    QString title() const;
    int type() const { return type_; }
    void setType(int row);
    const Line &line(int n) const { return lines[n - 1]; }
    // A popup choice on line 1 or 2.
    void choose(int n, int item);
    // An edit of a raw value field.
    void setValue(int n, const QString &text) { lines[n - 1].value = text; }
    // OK: the value fields read back into the working copy, which is returned whole.
    CHANPAR ok();
    const CHANPAR &working() const { return tmppar; }

private:
    int code() const;
    double baseFrequency() const;
    void present();
    void present1();
    void present2();
    void present3();
    CHANPAR tmppar;
    int type_;
    Line lines[3];
    QString comb = QStringLiteral("Comb Filter");
};

// The highest set bit of x (15..0), -1 for 0.
int bpwr2ind(uint16_t x);

} // namespace rtools
