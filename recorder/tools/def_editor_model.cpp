/*
 * Holds the data side of the channel definition editor and its dialogs for recorder options,
 * channel sets and preprocessing. Loading a definition or a recording fills global channel arrays,
 * and the table model reads and edits those arrays in place, so an edit is live at once and
 * reaches the disk only through save or saveAs. Edits pass through setText or setPopup, which
 * check them and keep the modified mark. The channel sets and the preprocessing page work on
 * copies instead, which their ok methods hand back. The Prepro popup and the preprocessing page
 * share one table, where the row number is the popup index and the id is what a channel stores.
 */
#include "recorder/tools/def_editor_model.h"

#include "engine/textcodec.h"
#include "recorder/files/def_file.h"
#include "recorder/rates.h"
#include "recorder/files/zdd_file.h"
#include "recorder/files/zdd_format.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace rtools {

// The popup loops stop at the name "end", not at an id, because the last row's id 0 is also that
// of the moving average. The bounds 24 in setPopupImpl and setType and 23 in the PreproModel
// constructor count the rows before it and must follow when a row is added.
const PREPROS prepros[25] = {
    {"moving average", 0}, {"integral", 1}, {"hp + integral", 2}, {"comb filter", 3},
    {"comb filter + low pass*", 4}, {"no prepro", 5}, {"H/L pass*", 6}, {"oversample", 7}, {"dc-supp", 8},
    {"dc-supp + movav", 9}, {"time counter*", 10}, {"heart rate", 0x80}, {"marker*", 0x82}, {"battery*", 0x83},
    {"hp + zero*", 0x84}, {"hp + lp + zero*", 0x85}, {"pleti pulse", 0x8D}, {"synchro*", 0x92}, {"spil 1", 0x95},
    {"spil 2", 0x96}, {"spil 3", 0x97}, {"spil 4", 0x98}, {"median filter", 0x99}, {"serial input", 0x9A},
    {"end", 0}};

namespace {

// The record copied with Option-c, the one the last paste replaced, and whether a paste happened.
CHANPAR cpar;
CHANPAR orgpar;
uint8_t used = 0;

// Indexed by column number, so the order must agree with the COL_ constants and with HEADER_TIPS.
const char *const HEADERS[DefEditorModel::NUM_COLUMNS] = {
    "Nr", "Name", "Unit", "Scan", "Store", "Source", "I/O", "Size", "Prepro", "FMSK", "Resvd1", "Resvd2",
    "Offset", "Mulfac", "Divfac", "Resolution", "Disp Y-Range", "Disp Y-Offset", "Map XP", "Map YP"};
const char *const HEADER_TIPS[DefEditorModel::NUM_COLUMNS] = {
    "Channel number", "Channel name", "Channel unit", "Channel scan rate", "Channel storage rate",
    "Channel data source", "Channel data source (input or ouput)", "Channel data storage size",
    "Channel data preprocessing", "Channel parameter fmask", "Channel parameter reserved 1",
    "Channel parameter reserved 2", "Channel data offset", "Channel data multiplication factor",
    "Channel data divide factor", "Channel data resoltion per bit", "Display Y Range", "Display Y Offset",
    "Mapping X Position (0-1000)", "Mapping Y Position (0-1000)"};
// These follow the channels in the Source popup: entry i has popup index NUM_CHANNELS + i and is
// stored as source code NUM_CHANNELS + i + 1. The bound in setPopupImpl counts these seven names.
const char *const SPECIAL_SOURCES[7] = {"PWAVE", "SYNC", "R-SPIKE", "RTACCU 1", "RTACCU 2", "RTACCU 3", "RTACCU 4"};

// A field filled to its last byte has no terminating zero, so the length is found with a limit of
// size bytes.
QString fixed(const char *field, int size)
{
    return textcodec::decodeMacRoman(QByteArray(field, qsizetype(strnlen(field, size_t(size)))));
}

// Cuts the encoded bytes, not the characters, to capacity - 1, so that a terminating zero remains.
// The rest of the field is cleared first, which leaves no remains of a longer old text in the
// record.
void store_text(char *field, int capacity, const QString &text)
{
    const QByteArray b = textcodec::encodeMacRoman(text).left(capacity - 1);
    std::memset(field, 0, size_t(capacity));
    std::memcpy(field, b.constData(), size_t(b.size()));
}

// The format must take exactly one double; a result longer than 63 characters is cut.
QString format(const char *f, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return QString::fromLatin1(buf);
}

// The format must take a double and then a string, and the unit must be zero-terminated.
QString format_unit(const char *f, double v, const char *unit)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, f, v, unit);
    return QString::fromLatin1(buf);
}

// The leading integer of a text (as the number parsing of the table does); ok false without digits.
long long integer_of(const QString &text, bool *ok)
{
    // Kept in a variable because end points into its buffer and is compared with it below. Text
    // after the digits is ignored, so "12 Hz" gives 12.
    const QByteArray t = text.trimmed().toLatin1();
    char *end = nullptr;
    const long long v = std::strtoll(t.constData(), &end, 10);
    *ok = end != t.constData();
    return v;
}

// Accepts a leading number like integer_of but also rejects infinity and NaN, so "1e999" is
// refused rather than stored. The return value has no use when ok is false.
double number_of(const QString &text, bool *ok)
{
    const QByteArray t = text.trimmed().toLatin1();
    char *end = nullptr;
    const double v = std::strtod(t.constData(), &end);
    *ok = end != t.constData() && std::isfinite(v);
    return v;
}

// The storage rate is the global rate divided by both dividers: 4096 with scan divider 4 and store
// divider 8 gives 128. A divider of 0 gives rate 0 instead of a division by zero.
void recompute_rate(CHANPAR &c, double s)
{
    const double n = double(c.CHN_STOVAL) * double(c.CHN_SCNVAL);
    c.CP_SHERTZ = n > 0 ? float(s / n) : 0.0f;
}

// Callers that do not want the reason may pass a null pointer.
void refuse(QString *refusal, const QString &text)
{
    if (refusal)
        *refusal = text;
}

} // namespace

QString DefEditorModel::header(int column)
{
    return column >= 0 && column < NUM_COLUMNS ? QString::fromLatin1(HEADERS[column]) : QString();
}

QString DefEditorModel::headerToolTip(int column)
{
    return column >= 0 && column < NUM_COLUMNS ? QString::fromLatin1(HEADER_TIPS[column]) : QString();
}

// These columns show no text: text() returns an empty string for them, and their state comes from
// popupItems and popupIndex.
bool DefEditorModel::isPopup(int column)
{
    return column == COL_SOURCE || column == COL_IO || column == COL_SIZE || column == COL_PREPRO;
}

DefEditorModel::DefEditorModel() = default;

// Returns an empty string on success and the message to show otherwise. A failed load returns
// before the file type and the file name are changed. An empty name leaves the present state as it
// is, apart from corrfac.
QString DefEditorModel::open(const QString &defaultFile)
{
    corrfac = 1.0;
    QString alert;
    if (!defaultFile.isEmpty()) {
        const QString ext = QFileInfo(defaultFile).suffix().toLower();
        if (ext == QLatin1String("def")) {
            if (ZDUtils::LoadDef(defaultFile, 0) != 0)
                return QStringLiteral("Defintion file not loaded!");
            ftype_ = 0;
            files_isloaded = 1;
        } else if (ext == QLatin1String("zdd")) {
            // Only the low 16 bits of the result decide about success, here and in load.
            if (int16_t(ZDUtils::LoadZddFile(defaultFile)) != 0)
                return QStringLiteral("ZDD file not loaded!");
            ftype_ = 1;
            files_isloaded = 1;
        }
        dfile_ = defaultFile;
    }
    return alert;
}

// The file name, type and modified mark change only after the loader succeeded. ftype_ 0 stands
// for a definition, edited in olpars, and 1 for a recording, edited in chpar; nearly every method
// below branches on it.
QString DefEditorModel::load(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("def")) {
        if (ZDUtils::LoadDef(path, 0) != 0)
            return QStringLiteral("Defintion file not loaded!");
        ftype_ = 0;
    } else if (ext == QLatin1String("zdd")) {
        if (int16_t(ZDUtils::LoadZddFile(path)) != 0)
            return QStringLiteral("ZDD file not loaded!");
        ftype_ = 1;
    } else {
        return QStringLiteral("Illegal path extension!");
    }
    dfile_ = path;
    files_isloaded = 1;
    modified_ = false;
    return {};
}

// A recording shows as many rows as it has channels, limited to the size of the arrays; a
// definition shows every channel slot.
int DefEditorModel::rowCount() const
{
    return ftype_ == 1 ? std::clamp<int>(cchanum, 0, NUM_CHANNELS) : NUM_CHANNELS;
}

// Gives a writable reference into the global array although the method is const, which is how
// setTextImpl changes the record. The row is not checked here, so callers must have compared it
// with rowCount first.
CHANPAR &DefEditorModel::shown(int row) const
{
    return ftype_ == 1 ? chpar[row] : olpars[row];
}

// Returns 0 when no channel of a recording has both a rate and a sample count; setTextImpl refuses
// rate entries in that case. For a recording, a channel with rate 128 and 32 samples gives 4096.
double DefEditorModel::get_srate() const
{
    if (ftype_ == 1) {
        // The recording's global rate: a channel's rate times its samples per stored value.
        for (int i = 0; i < cchanum && i < NUM_CHANNELS; ++i)
            if (chpar[i].CP_CHSAMP > 0 && chpar[i].CP_SHERTZ > 0)
                return double(chpar[i].CP_SHERTZ) * chpar[i].CP_CHSAMP;
        return 0;
    }
    return get_olgsrate();
}

// The channel number is shown even when nothing is loaded; the other columns stay empty until
// then.
QString DefEditorModel::text(int row, int column) const
{
    if (row < 0 || row >= rowCount())
        return {};
    if (column == COL_NR) {
        char b[16];
        std::snprintf(b, sizeof b, "%02d", row + 1);
        return QString::fromLatin1(b);
    }
    if (!loaded() || isPopup(column))
        return {};
    const CHANPAR &c = shown(row);
    // The unit may fill its four bytes without a zero, so a terminated copy is needed for the %3s
    // formats below.
    const QByteArray unit = QByteArray(c.CHN_UNIT, qsizetype(strnlen(c.CHN_UNIT, 4)));
    char b[64];
    switch (column) {
    case COL_NAME:
        return fixed(c.CHN_NAME, 8).leftJustified(6, QLatin1Char(' '));
    case COL_UNIT:
        return fixed(c.CHN_UNIT, 4).leftJustified(3, QLatin1Char(' '));
    case COL_SCAN:
        // Multiplying the storage rate by the store divider gives back the scan rate: 128 with a
        // store divider of 8 shows 1024.0.
        return format("%4.1f", double(c.CHN_STOVAL) * double(c.CP_SHERTZ));
    case COL_STORE:
        return format("%4.1f", double(c.CP_SHERTZ));
    case COL_OFFSET:
        return QString::number(c.CHN_OFFSET);
    case COL_MULFAC:
        return QString::number(c.CHN_MULF);
    case COL_DIVFAC:
        return QString::number(c.CHN_DIVF);
    case COL_FMSK:
        // Shown in hexadecimal for this type because setTextImpl also reads it so; the two must
        // change together or an unchanged text would store another value. Resvd2 has the same tie
        // for type 0x80.
        if (c.CHN_TYPE == 0x9A) {
            std::snprintf(b, sizeof b, "%02x", unsigned(c.CHN_FLTMSK));
            return QString::fromLatin1(b);
        }
        return QString::number(c.CHN_FLTMSK);
    case COL_RESVD1:
        return QString::number(c.CHN_TIMMUX);
    case COL_RESVD2:
        if (c.CHN_TYPE == 0x80) {
            std::snprintf(b, sizeof b, "%04x", unsigned(c.CHN_DRSVD1));
            return QString::fromLatin1(b);
        }
        return QString::number(c.CHN_DRSVD1);
    case COL_RESOLUTION:
        return format_unit("%4.3f %3s", double(c.CP_YFLOUT), unit.constData());
    case COL_YRANGE:
        return format_unit("%4.0f %3s", double(c.CP_FYRANGE), unit.constData());
    case COL_YOFFSET:
        return format_unit("%4.0f %3s", double(c.CP_FTMPOFF), unit.constData());
    case COL_MAPX:
        // Positions are stored signed but shown unsigned, so a stored -1 reads 65535, and entering
        // 65535 stores -1 again.
        return QString::number(uint16_t(c.CP_XMAP));
    case COL_MAPY:
        return QString::number(uint16_t(c.CP_YMAP));
    default:
        return {};
    }
}

// The order of the items defines the indexes that popupIndex returns and setPopupImpl takes. A
// recording has no Source list.
QStringList DefEditorModel::popupItems(int column) const
{
    if (!loaded())
        return {};
    QStringList items;
    switch (column) {
    case COL_SOURCE:
        if (ftype_ == 1)
            return {};
        for (int i = 0; i < NUM_CHANNELS; ++i)
            items << fixed(olpars[i].CHN_NAME, 8).rightJustified(6, QLatin1Char(' '));
        for (const char *s : SPECIAL_SOURCES)
            items << QString::fromLatin1(s);
        return items;
    case COL_IO:
        return {QStringLiteral("I"), QStringLiteral("O")};
    case COL_SIZE:
        return {QStringLiteral("Off"), QStringLiteral("Byte"), QStringLiteral("Word")};
    case COL_PREPRO:
        for (int i = 0; !QByteArray(prepros[i].pp_name).startsWith("end"); ++i)
            items << QString::fromLatin1(prepros[i].pp_name);
        return items;
    default:
        return {};
    }
}

// Returns -1 when no item applies, such as a stored type that is not in the table.
int DefEditorModel::popupIndex(int row, int column) const
{
    if (!loaded() || row < 0 || row >= rowCount())
        return -1;
    const CHANPAR &c = shown(row);
    switch (column) {
    case COL_SOURCE:
        if (ftype_ == 1)
            return -1;
        // Alias 0 means that the channel is its own source; otherwise the alias is the popup index
        // plus 1.
        return c.CHN_ALIAS == 0 ? row : int(c.CHN_ALIAS) - 1;
    case COL_IO:
        // The output bit counts only together with an alias, so a channel that is its own source
        // shows as input whatever the bit says.
        return (c.CHN_ALIAS != 0 && (c.CP_CHFLAG & 0x80)) ? 1 : 0;
    case COL_SIZE:
        // The off bit 0x80 is tested first, because the size bits keep their value while a channel
        // is off.
        return (c.CHN_SIZE & 0x80) ? 0 : (c.CHN_SIZE & 3) == 0 ? 1 : 2;
    case COL_PREPRO:
        for (int i = 0; !QByteArray(prepros[i].pp_name).startsWith("end"); ++i)
            if (prepros[i].pp_id == c.CHN_TYPE)
                return i;
        return -1;
    default:
        return -1;
    }
}

// For a recording just the name, unit, offset and the two factors can change; the rest needs a
// definition. The resolution is derived from the factors and is not entered directly. Popup
// columns count as editable in a definition, but setTextImpl turns them down.
bool DefEditorModel::editable(int, int column) const
{
    if (!loaded() || column == COL_NR || column == COL_RESOLUTION)
        return false;
    switch (column) {
    case COL_NAME:
    case COL_UNIT:
    case COL_OFFSET:
    case COL_MULFAC:
    case COL_DIVFAC:
        return true;
    default:
        return ftype_ == 0;
    }
}

QString DefEditorModel::toolTip(int row, int column) const
{
    if (row < 0 || row >= NUM_CHANNELS)
        return {};
    const CHANPAR &d = olpars[row];
    if (column == COL_FMSK)
        return d.CHN_TYPE == 0x9A ? QStringLiteral("serial input parameters") : QStringLiteral("not used");
    if (column == COL_RESVD1)
        return QStringLiteral("not used");
    if (column == COL_RESVD2)
        return d.CHN_TYPE == 0x80 ? QStringLiteral("HR parameters") : QStringLiteral("not used");
    return {};
}

// Once set, the modified mark survives later refused edits; it is cleared by load and by a
// successful save or saveAs.
bool DefEditorModel::setText(int row, int column, const QString &text, QString *refusal)
{
    const bool changed = setTextImpl(row, column, text, refusal);
    modified_ = modified_ || changed;
    return changed;
}

// Returns true when a value was stored. A false result carries a reason in refusal if the input
// was bad, and none if the cell cannot be edited.
bool DefEditorModel::setTextImpl(int row, int column, const QString &text, QString *refusal)
{
    if (!loaded() || row < 0 || row >= rowCount() || !editable(row, column))
        return false;
    CHANPAR &c = shown(row);
    // For a definition c and d are the same record. The columns that write through d are editable
    // only in a definition, so they do not touch olpars while a recording is shown.
    CHANPAR &d = olpars[row];
    bool ok = false;
    switch (column) {
    case COL_NAME:
        store_text(c.CHN_NAME, 7, text);
        return true;
    case COL_UNIT:
        store_text(c.CHN_UNIT, 4, text);
        return true;
    case COL_SCAN:
    case COL_STORE: {
        const long long entered = integer_of(text, &ok);
        // The rate is taken as a signed 16-bit number, so 40000 becomes negative and is refused.
        const int16_t v = int16_t(entered);
        if (!ok || v <= 0) {
            refuse(refusal, QStringLiteral("The rate must be a number above 0."));
            return false;
        }
        const double s = get_srate();
        if (s <= 0) {
            refuse(refusal, QStringLiteral("The definition has no global rate."));
            return false;
        }
        if (column == COL_SCAN) {
            // A rate above the global one is lowered to its whole part. That part is 0 when the
            // global rate is below 1, which the next check catches before the division.
            const double w = v > s ? std::trunc(s) : double(v);
            if (w <= 0) {
                refuse(refusal, QStringLiteral("The rate must be a number above 0."));
                return false;
            }
            // Only whole dividers exist, so the rate obtained can differ from the one typed: with
            // a global rate of 4096, entering 1000 gives divider 4 and thus 1024. A divider of 0
            // must not be stored, since the storage rate below divides by it.
            const uint8_t scn = uint8_t(int16_t(s / w));
            if (scn == 0) {
                refuse(refusal, QStringLiteral("This scan rate cannot be set."));
                return false;
            }
            d.CHN_SCNVAL = scn;
        } else {
            if (d.CHN_SCNVAL == 0) {
                refuse(refusal, QStringLiteral("The channel has no scan rate."));
                return false;
            }
            // The channel's scan rate is the upper limit of its storage rate. With a global rate
            // of 4096 and scan divider 4 the limit is 1024; entering 100 gives 10.24, hence store
            // divider 10 and a real rate of 102.4.
            const double limit = s / d.CHN_SCNVAL;
            const double w = v > limit ? std::trunc(limit) : double(v);
            const uint8_t sto = w > 0 ? uint8_t(int16_t(s / d.CHN_SCNVAL / w)) : 0;
            if (sto == 0) {
                refuse(refusal, QStringLiteral("This storage rate cannot be set."));
                return false;
            }
            d.CHN_STOVAL = sto;
        }
        // CP_SHERTZ depends on both dividers, so it must be renewed whichever of them changed; the
        // Scan and Store texts are made from it.
        recompute_rate(d, s);
        return true;
    }
    case COL_OFFSET:
    case COL_MULFAC:
    case COL_DIVFAC: {
        const long long v = integer_of(text, &ok);
        if (!ok) {
            refuse(refusal, QStringLiteral("Please enter a number."));
            return false;
        }
        // The low 16 bits are stored, so -1 becomes 65535. The zero test uses this cut value,
        // which also refuses 65536 as a divide factor.
        const uint16_t low = uint16_t(v);
        if (column == COL_DIVFAC && low == 0) {
            refuse(refusal, QStringLiteral("The divide factor must not be 0."));
            return false;
        }
        if (column == COL_OFFSET)
            c.CHN_OFFSET = low;
        else if (column == COL_MULFAC)
            c.CHN_MULF = low;
        else
            c.CHN_DIVF = low;
        // Keeps the resolution in step with the factors: 5 and 2 give 2.5. A loaded record may
        // still hold divide factor 0 while its multiplication factor is edited; the old resolution
        // then stays.
        if (column != COL_OFFSET && c.CHN_DIVF != 0)
            c.CP_YFLOUT = float(double(c.CHN_MULF) / double(c.CHN_DIVF));
        return true;
    }
    case COL_FMSK:
    case COL_RESVD2: {
        // The base must match the one text() uses for the same column and type.
        const bool hex = column == COL_FMSK ? d.CHN_TYPE == 0x9A : d.CHN_TYPE == 0x80;
        const QByteArray t = text.trimmed().toLatin1();
        char *end = nullptr;
        const unsigned long long v = hex ? std::strtoull(t.constData(), &end, 16) : std::strtoull(t.constData(), &end, 10);
        // strtoull leaves end at the start when it found no digit, which tells a missing number
        // from an entered 0.
        if (end == t.constData()) {
            refuse(refusal, QStringLiteral("Please enter a number."));
            return false;
        }
        if (column == COL_FMSK)
            d.CHN_FLTMSK = uint8_t(v);
        else
            d.CHN_DRSVD1 = uint16_t(v);
        return true;
    }
    case COL_RESVD1: {
        const long long v = integer_of(text, &ok);
        if (!ok) {
            refuse(refusal, QStringLiteral("Please enter a number."));
            return false;
        }
        d.CHN_TIMMUX = uint8_t(v);
        return true;
    }
    case COL_YRANGE:
    case COL_YOFFSET: {
        const double v = number_of(text, &ok);
        if (!ok) {
            refuse(refusal, QStringLiteral("Please enter a number."));
            return false;
        }
        (column == COL_YRANGE ? c.CP_FYRANGE : c.CP_FTMPOFF) = float(v);
        return true;
    }
    case COL_MAPX:
    case COL_MAPY: {
        const double v = number_of(text, &ok);
        if (!ok) {
            refuse(refusal, QStringLiteral("Please enter a number."));
            return false;
        }
        // The clamp comes first because converting a double outside the 32-bit range is undefined.
        // The second conversion keeps the low 16 bits, so 65535 is stored as -1 and shown as 65535
        // again.
        const int16_t m = int16_t(int32_t(std::trunc(std::clamp(v, -2147483648.0, 2147483647.0))));
        (column == COL_MAPX ? c.CP_XMAP : c.CP_YMAP) = m;
        return true;
    }
    default:
        return false;
    }
}

bool DefEditorModel::setPopup(int row, int column, int index)
{
    const bool changed = setPopupImpl(row, column, index);
    modified_ = modified_ || changed;
    return changed;
}

// Popups change definitions only, so the row can be checked against NUM_CHANNELS instead of
// rowCount.
bool DefEditorModel::setPopupImpl(int row, int column, int index)
{
    if (!loaded() || ftype_ != 0 || row < 0 || row >= NUM_CHANNELS || index < 0)
        return false;
    CHANPAR &c = olpars[row];
    switch (column) {
    case COL_SOURCE: {
        if (index >= NUM_CHANNELS + 7)
            return false;
        // Choosing the channel's own row stores 0, the code for no alias.
        const int code = index == row ? 0 : index + 1;
        // The code is kept twice: whole in CHN_ALIAS, and split with its low five bits in bits 2
        // to 6 of CHN_SIZE and the next two in bits 5 and 6 of CP_CHFLAG. Code 0x25 puts 0x14 into
        // CHN_SIZE and 0x20 into CP_CHFLAG. The masks 0x83 and 0x9F preserve the size, off and
        // output bits, and the three fields must be written together.
        c.CHN_SIZE = uint8_t((c.CHN_SIZE & 0x83) | ((code & 0x1F) << 2));
        c.CP_CHFLAG = uint8_t((c.CP_CHFLAG & 0x9F) | (code & 0x60));
        c.CHN_ALIAS = uint8_t(code & 0x7F);
        return true;
    }
    case COL_IO:
        c.CP_CHFLAG = index == 0 ? uint8_t(c.CP_CHFLAG & 0x7F) : uint8_t(c.CP_CHFLAG | 0x80);
        return true;
    case COL_SIZE:
        // Off sets just the top bit, so the size and the source bits in the same byte survive.
        // Byte clears the off bit and bit 0; Word clears the off bit and sets bit 0.
        if (index == 0)
            c.CHN_SIZE |= 0x80;
        else if (index == 1)
            c.CHN_SIZE &= uint8_t(~0x81);
        else if (index == 2)
            c.CHN_SIZE = uint8_t((c.CHN_SIZE & 0x7F) | 0x01);
        else
            return false;
        return true;
    case COL_PREPRO:
        if (index >= 24)
            return false;
        c.CHN_TYPE = uint8_t(prepros[index].pp_id);
        return true;
    default:
        return false;
    }
}

// For a recording, twice the sum of the channels' whole storage rates. For a definition, each
// channel that is not off counts with the full global rate, and the global rate is added once
// more: 4096 with 3 channels gives 24576 + 4096 = 28672.
uint32_t DefEditorModel::GetDataRate() const
{
    if (!loaded())
        return 0;
    if (ftype_ == 1) {
        uint64_t sum = 0;
        // Negative rates count as 0, since converting a negative double to an unsigned type is
        // undefined.
        for (int i = 0; i < rowCount(); ++i)
            sum += uint64_t(std::max(0.0, std::trunc(double(chpar[i].CP_SHERTZ))));
        return uint32_t(2 * sum);
    }
    int n = 0;
    for (const CHANPAR &c : olpars)
        if (!(c.CHN_SIZE & 0x80))
            ++n;
    const double s = get_srate();
    return uint32_t(std::trunc(2 * s * n) + std::trunc(s));
}

QString DefEditorModel::dataRateText() const
{
    return QStringLiteral("D-rate: %1 bs").arg(GetDataRate());
}

bool DefEditorModel::setGlobalRate(int rate, QString *refusal)
{
    if (!loaded() || ftype_ != 0)
        return false;
    if (rate <= 0) {
        refuse(refusal, QStringLiteral("The global rate must be above 0."));
        return false;
    }
    // The new rate has to be in place before recalc_olpars runs.
    set_olgsrate(rate);
    recalc_olpars();
    modified_ = true;
    return true;
}

// Row 0 selects mode 0, another row mode 1. A rate of 0 or less leaves the global rate as it is.
void DefEditorModel::setPowerMode(int row, int rate)
{
    if (!loaded() || ftype_ != 0)
        return;
    set_olpwrmode(row != 0 ? 1 : 0);
    if (rate > 0)
        set_olgsrate(rate);
    modified_ = true;
}

int DefEditorModel::powerModeRow() const
{
    return get_olpwrmode() ? 1 : 0;
}

// The copy lies outside the object, so a row copied in one model can be pasted in another. Copying
// does not count as a modification.
void DefEditorModel::copyRow(int row)
{
    if (ftype_ == 0 && row >= 0 && row < NUM_CHANNELS)
        cpar = olpars[row];
}

void DefEditorModel::pasteRow(int row)
{
    if (ftype_ != 0 || row < 0 || row >= NUM_CHANNELS)
        return;
    // Saved before the row is overwritten, as undoRow has no other source for it.
    orgpar = olpars[row];
    char name[16];
    std::snprintf(name, sizeof name, "Chan%02d", row + 1);
    // The pasted record gets the name of its new position, "Chan05" for row 4, so that two
    // channels do not share one name. The name is changed in the copy itself, and each further
    // paste replaces it again.
    store_text(cpar.CHN_NAME, 7, QString::fromLatin1(name));
    olpars[row] = cpar;
    used = 1;
    modified_ = true;
}

// One step deep: only the record replaced by the last paste is kept, without its row, so the
// caller must name the row that was pasted into.
void DefEditorModel::undoRow(int row)
{
    if (ftype_ == 0 && used && row >= 0 && row < NUM_CHANNELS) {
        olpars[row] = orgpar;
        modified_ = true;
    }
}

QString DefEditorModel::save()
{
    if (!loaded())
        return {};
    QString failure;
    if (ftype_ == 0)
        failure = ZDUtils::_writdef(dfile_) != 0 ? QStringLiteral("Defintion could not be saved!") : QString();
    else if (ZDUtils::WriteZDDHeader(dfile_) != 0)
        failure = QStringLiteral("The recording's channel headers could not be saved!");
    // The mark is cleared only when the write succeeded, so a failed save still counts as unsaved.
    modified_ = modified_ && !failure.isEmpty();
    return failure;
}

// Works for definitions only. With a recording, nothing loaded or an empty path it does nothing
// and returns no message.
QString DefEditorModel::saveAs(const QString &path)
{
    if (!loaded() || ftype_ != 0 || path.isEmpty())
        return {};
    if (!QFileInfo(path).suffix().startsWith(QLatin1String("def")))
        return QStringLiteral("Illegal path extension!");
    dfile_ = path;
    if (ZDUtils::_writdef(path) != 0)
        return QStringLiteral("Defintion could not be saved!");
    modified_ = false;
    return {};
}

} // namespace rtools

#include "recorder/files/zdd_notes.h"

namespace rtools {

namespace {
// The working copy of the channel sets, shared by all ChannelSets objects: constructing one
// overwrites the choices of another that were not yet taken over by ok.
CHINDEX xchnindex[NUM_CHANNEL_SETS];
}

// The masks here and in store must stay the same pairs, or a flag would be read from one bit and
// written to another.
DefOptions DefOptions::fromTadds()
{
    DefOptions o;
    o.loudness = tadds.SYSF3;
    o.lcd_pwr = tadds.SYSF2 & 0x40;
    o.sens_pwr = tadds.SYSF2 & 0x80;
    o.block_keys = tadds.SYSF2 & 0x02;
    o.ecg_click = tadds.SYSF1 & 0x20;
    o.ecg_beep = tadds.SYSF1 & 0x40;
    o.uart_pol = tadds.SYSF1 & 0x10;
    o.uart_io = tadds.SYSF1 & 0x08;
    return o;
}

// The loudness comes from the text, not from the member; without digits it becomes 0, and of
// larger numbers the low 8 bits are kept. Bits of SYSF1 and SYSF2 without a flag here keep their
// value. This changes tadds in memory only.
void DefOptions::store(const QString &loudnessText) const
{
    bool ok = false;
    const long long v = integer_of(loudnessText, &ok);
    tadds.SYSF3 = ok ? uint8_t(v) : 0;
    auto bit = [](uint8_t &field, uint8_t mask, bool on) { field = on ? uint8_t(field | mask) : uint8_t(field & ~mask); };
    bit(tadds.SYSF2, 0x40, lcd_pwr);
    bit(tadds.SYSF2, 0x80, sens_pwr);
    bit(tadds.SYSF2, 0x02, block_keys);
    bit(tadds.SYSF1, 0x20, ecg_click);
    bit(tadds.SYSF1, 0x40, ecg_beep);
    bit(tadds.SYSF1, 0x10, uart_pol);
    bit(tadds.SYSF1, 0x08, uart_io);
}

// Bit 0 of the type selects the online sets of the definition; without it the sets of the
// recording are used, and count, items and ok follow the same bit.
ChannelSets::ChannelSets(int type, int channels) : type_(type), channels_(std::clamp(channels, 4, 12))
{
    const CHINDEX *from = (type_ & 1) ? olindex : chnindex;
    for (int s = 0; s < NUM_CHANNEL_SETS; ++s)
        std::memcpy(xchnindex[s].CHNUM_IDX, from[s].CHNUM_IDX, 16);
    update();
}

int ChannelSets::count() const
{
    return (type_ & 1) ? int(onl_onchans) : std::max<int>(0, cchanum);
}

// A set must not begin with a channel that does not exist: with 8 channels a first entry of 255
// becomes 1. Later entries may lie beyond the count; selected shows those as empty.
void ChannelSets::update()
{
    const int n = count();
    for (auto &set : xchnindex)
        if (set.CHNUM_IDX[0] > n)
            set.CHNUM_IDX[0] = 1;
}

QStringList ChannelSets::items() const
{
    // The dashes take position 0, so an item's position equals its channel number and 0 means no
    // channel.
    QStringList out{QStringLiteral("------")};
    const int n = count();
    for (int i = 0; i < n; ++i)
        out << ((type_ & 1) ? QString::fromUtf8(chnames[i] ? chnames[i] : "") : GetChnName(i + 1));
    return out;
}

// Set and position count from 1; 0 is returned outside 1 to 8 and 1 to 16.
uint8_t ChannelSets::entry(int s, int k) const
{
    return (s >= 1 && s <= 8 && k >= 1 && k <= 16) ? xchnindex[s - 1].CHNUM_IDX[k - 1] : 0;
}

int ChannelSets::selected(int s, int k) const
{
    const int v = entry(s, k);
    return v <= count() ? v : 0;
}

// Item 0 removes the entry instead of storing 0: the later ones move up one place and 255 fills
// the end, so 1, 2, 3 without its second entry becomes 1, 3. An item above the channel count is
// ignored.
void ChannelSets::choose(int s, int k, int i)
{
    if (s < 1 || s > 8 || k < 1 || k > 16 || i < 0 || i > count())
        return;
    uint8_t *e = xchnindex[s - 1].CHNUM_IDX;
    if (i > 0) {
        e[k - 1] = uint8_t(i);
        return;
    }
    for (int p = k - 1; p < 15; ++p)
        e[p] = e[p + 1];
    e[15] = 255;
    // Removing the first entry can bring the filler 255 to the front, which update then replaces
    // with channel 1.
    update();
}

// Takes the working copy over into the live sets before writing, so they remain changed in memory
// even if a message is returned. Online sets without a known definition file are kept in memory
// only.
QString ChannelSets::ok() const
{
    if (type_ & 1) {
        for (int s = 0; s < NUM_CHANNEL_SETS; ++s)
            std::memcpy(olindex[s].CHNUM_IDX, xchnindex[s].CHNUM_IDX, 16);
        if (!lastdef.isEmpty() && ZDUtils::_writdef(lastdef) != 0)
            return QStringLiteral("The definition file could not be written.");
        return {};
    }
    for (int s = 0; s < NUM_CHANNEL_SETS; ++s)
        std::memcpy(chnindex[s].CHNUM_IDX, xchnindex[s].CHNUM_IDX, 16);
    if (_wrfilinfo("CHSET8") != 0)
        return QStringLiteral("The channel sets could not be written into the recording.");
    return {};
}

} // namespace rtools

namespace rtools {

// Position of the highest set bit: 8 and 9 both give 3, and 0 gives -1.
int bpwr2ind(uint16_t x)
{
    for (int b = 15; b >= 0; --b)
        if (x & (1u << b))
            return b;
    return -1;
}

// The type is limited to the rows before the "end" entry. Choices change the copy tmppar, and the
// caller's channel stays untouched until it uses the result of ok.
PreproModel::PreproModel(const CHANPAR &channel, int type) : tmppar(channel), type_(std::clamp(type, 0, 23))
{
    present();
}

// Codes 5, 10, 0x83 and 0x95 to 0x98 of the table do not open the page, although present1 to
// present3 have lines for these other than 5.
bool PreproModel::opensFor(int code)
{
    switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 9:
    case 0x80: case 0x82: case 0x84: case 0x85: case 0x8D: case 0x92: case 0x99: case 0x9A:
        return true;
    default:
        return false;
    }
}

QString PreproModel::title() const
{
    char b[64];
    std::snprintf(b, sizeof b, "preprocessing of %-6s", QByteArray(tmppar.CHN_NAME, qsizetype(strnlen(tmppar.CHN_NAME, 8))).constData());
    return QString::fromLatin1(b);
}

int PreproModel::code() const
{
    return prepros[type_].pp_id;
}

double PreproModel::baseFrequency() const
{
    // A channel without a scan divider has no scan rate: the frequency texts then read 0.
    return tmppar.CHN_SCNVAL ? get_olgsrate() / tmppar.CHN_SCNVAL : 0.0;
}

// The stored parameters are kept and shown with the meaning they have under the new type. The
// lines are rebuilt from tmppar, so text typed into them but not yet read by ok is lost.
void PreproModel::setType(int row)
{
    if (row >= 0 && row < 24) {
        type_ = row;
        present();
    }
}

void PreproModel::present()
{
    present1();
    present2();
    present3();
}

namespace {

// Item i is f / 2^(i+1): 1024 Hz with three items gives 512, 256 and 128.
QStringList halvings(double f, int n)
{
    QStringList items;
    for (int k = 1; k <= n; ++k)
        items << format("%7.3f Hz", f / double(1 << k));
    return items;
}

// A line without a choice list. The format must take one unsigned value, and where it is
// hexadecimal, ok must read the same line in base 16.
PreproModel::Line plain(const QString &caption, unsigned value, const char *fmt = "%u")
{
    PreproModel::Line l;
    l.visible = true;
    l.caption = caption;
    char b[32];
    std::snprintf(b, sizeof b, fmt, value);
    l.value = QString::fromLatin1(b);
    return l;
}

} // namespace

void PreproModel::present1()
{
    Line &l = lines[0];
    const unsigned v = tmppar.CHN_FLTMSK;
    const double f = baseFrequency();
    switch (code()) {
    case 0: case 2: case 4: case 9: case 0x84: case 0x85:
        l = plain(code() == 4 ? QStringLiteral("HP Filter") : QStringLiteral("LP Filter"), v);
        l.items = halvings(f, 8);
        // The parameter is a mask of low bits, and choose stores item i as 2^(i+1) - 1. Value 7
        // becomes 8, whose highest bit is 3, so item 2 with f / 8 is selected. Value 0 gives -1,
        // no selection.
        l.selected = bpwr2ind(uint16_t(v + 1)) - 1;
        break;
    case 0x80:
        l = plain(QStringLiteral("LP Filter"), v);
        l.items = halvings(f, 8);
        // Here one single bit is stored, 2 for item 0 and 4 for item 1. Item 7 would need 256,
        // which is 0 in a byte, so 0 stands for that item.
        l.selected = v == 0 ? 7 : bpwr2ind(uint16_t(v)) - 1;
        break;
    case 3:
        l = plain(comb, v);
        // Item i is f / (i + 1) and the stored value is the item's position, so value 0 selects
        // the undivided frequency.
        for (int k = 1; k <= 255; ++k)
            l.items << format("%7.3f Hz", f / k);
        l.selected = int(v);
        break;
    case 6:
        l = plain(QStringLiteral("Steepness"), v);
        l.items = {QStringLiteral("flat"), QStringLiteral("medium"), QStringLiteral("steep")};
        // Values above 1 count as steep; choose stores 0xFF for it.
        l.selected = v <= 1 ? int(v) : 2;
        break;
    case 0x8D:
        l = plain(QStringLiteral("HP param"), v, "%02x");
        break;
    case 0x9A:
        l = plain(QStringLiteral("Buffer offset"), v, "%02x");
        break;
    case 10: case 0x82: case 0x83: case 0x92: case 0x95: case 0x96: case 0x97: case 0x98:
        l = plain(QStringLiteral("FMSK"), v);
        break;
    default:
        l = Line{};
    }
}

void PreproModel::present2()
{
    Line &l = lines[1];
    unsigned v = tmppar.CHN_TIMMUX;
    const double f = baseFrequency();
    switch (code()) {
    case 2: case 0x84: case 0x85: case 10: case 0x82: case 0x83: case 0x92: case 0x95: case 0x96: case 0x97: case 0x98:
        l = plain(QStringLiteral("Resvd 1"), v);
        break;
    case 4:
        l = plain(QStringLiteral("LP Filter"), v);
        l.items = halvings(f, 3);
        l.selected = bpwr2ind(uint16_t(v + 1)) - 1;
        break;
    case 6:
        l = plain(QStringLiteral("Filter Type"), v);
        l.items = {QStringLiteral("high pass"), QStringLiteral("low pass")};
        l.selected = v ? 1 : 0;
        break;
    case 8:
    case 9: {
        // Only the shown value is limited, not tmppar. As ok reads the shown text, confirming the
        // page with a stored 0 returns 3.
        v = std::clamp(v, 3u, 10u);
        l = plain(QStringLiteral("HP 3 db pt"), v);
        // The corner frequency is f / (2 pi k), with 6.283 for 2 pi: 1024 Hz and k = 2 give about
        // 81.5 Hz. The eight items stand for the values 3 to 10, hence the offset 3 below and in
        // choose.
        for (int k : {2, 4, 7, 13, 26, 51, 102, 204})
            l.items << format("%4.3f Hz", f / (6.283 * k));
        l.selected = int(v) - 3;
        break;
    }
    case 0x8D:
        l = plain(QStringLiteral("LP param"), v, "%02x");
        break;
    default:
        l = Line{};
    }
}

void PreproModel::present3()
{
    Line &l = lines[2];
    const unsigned v = tmppar.CHN_DRSVD1;
    switch (code()) {
    case 1: case 7:
        l = plain(QStringLiteral("divided by"), v);
        break;
    case 2: case 0x84: case 0x85: case 10: case 0x82: case 0x83: case 0x92: case 0x95: case 0x96: case 0x97: case 0x98:
        l = plain(QStringLiteral("Resvd 2"), v);
        break;
    case 0x80:
        l = plain(QStringLiteral("Filter pars"), v, "%04x");
        break;
    case 0x8D:
        l = plain(QStringLiteral("TI param"), v, "%04x");
        break;
    default:
        l = Line{};
    }
}

// The line n counts from 1, the item i from 0. Items beyond the list leave the stored value
// unchanged.
void PreproModel::choose(int n, int i)
{
    if (i < 0)
        return;
    if (n == 1) {
        switch (code()) {
        case 0: case 4: case 9:
            if (i < 8)
                tmppar.CHN_FLTMSK = uint8_t((2u << i) - 1);
            break;
        case 0x80:
            // The inverse of the selection in present1; item 7 yields 256 and is stored as 0.
            if (i < 8)
                tmppar.CHN_FLTMSK = uint8_t(2u << i);
            break;
        case 3:
            if (i < 255)
                tmppar.CHN_FLTMSK = uint8_t(i);
            break;
        case 6:
            tmppar.CHN_FLTMSK = i == 0 ? 0 : i == 1 ? 1 : 0xFF;
            break;
        default:
            break; // 2, 0x84, 0x85: the popup returns to the stored value
        }
        // Needed after each choice because ok reads the text of the line, not tmppar; without it
        // the old text would overwrite the choice.
        present1();
    } else if (n == 2) {
        switch (code()) {
        case 4:
            if (i < 3)
                tmppar.CHN_TIMMUX = uint8_t((2u << i) - 1);
            break;
        case 6:
            tmppar.CHN_TIMMUX = i == 0 ? 0 : 1;
            break;
        case 8:
        case 9:
            if (i < 8)
                tmppar.CHN_TIMMUX = uint8_t(i + 3);
            break;
        default:
            break;
        }
        present2();
    }
}

// The texts of the lines decide, so typed values replace chosen ones. A hidden line sets its
// parameter to 0, and so does a text that is empty or has no leading number. CHN_TYPE is returned
// as it came in, even after setType; the chosen type is available from code().
CHANPAR PreproModel::ok()
{
    const int c = code();
    auto read = [](const QString &text, bool hex) -> unsigned long {
        const QByteArray t = text.trimmed().toLatin1();
        return t.isEmpty() ? 0 : std::strtoul(t.constData(), nullptr, hex ? 16 : 10);
    };
    // The codes read in base 16 are those that present1 shows with %02x; the next two lines follow
    // present2 and present3 in the same way. Values are cut to the 8 or 16 bits of their fields.
    tmppar.CHN_FLTMSK = uint8_t(lines[0].visible ? read(lines[0].value, c == 0x8D || c == 0x9A) : 0);
    tmppar.CHN_TIMMUX = uint8_t(lines[1].visible ? read(lines[1].value, c == 0x8D) : 0);
    tmppar.CHN_DRSVD1 = uint16_t(lines[2].visible ? read(lines[2].value, c == 0x80 || c == 0x8D) : 0);
    return tmppar;
}

} // namespace rtools
