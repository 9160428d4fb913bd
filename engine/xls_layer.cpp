// The spreadsheet layer over our workbook library: the process-wide workbook, its current sheet, and the
// cell functions that statements, string items and other subsystems call.
#include "engine/xls_layer.h"

#include "engine/opcodes.h"
#include "engine/script_file.h"
#include "engine/textcodec.h"
#include "engine/whole_file.h"

#include <QFile>

#include <charconv>
#include <cmath>

XlsWorkbook xls;
XlsSheet *sheet = nullptr;
int8_t xls_lib = 0;
uint8_t excelcol_error = 0;

namespace {

// A workbook larger than this is refused rather than read into memory (the library's own bound).
constexpr qint64 XLS_FILE_MAX = qint64(1) << 30;

// Writes land in column 255 when the column lies beyond the grid.
XlsCell *cell_for_write(int row, int col)
{
    if (!sheet)
        return nullptr;
    if (col >= XLS_GRID_COLS)
        excelcol_error = 1;
    return sheet->cell(row, std::min(col, XLS_GRID_COLS - 1));
}

XlsCell *cell_for_read(int row, int col) { return sheet ? sheet->cell(row, col) : nullptr; }

std::u16string to_u16(const QString &s) { return std::u16string(reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size())); }

QString from_u16(const std::u16string &s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }

} // namespace

void xls_create(int n)
{
    if (xls_lib > 0)
        return;
    xls.create(n);
    sheet = xls.sheet(0);
}

int xls_load(const QByteArray &path)
{
    if (xls_lib > 0)
        return 0;
    // Read by the rule of every file a script names; the library's own bound on a workbook's size.
    const std::optional<QByteArray> bytes = read_script_file(QFile::decodeName(path), XLS_FILE_MAX);
    std::string error;
    if (!bytes || !xls.parse(reinterpret_cast<const uint8_t *>(bytes->constData()), size_t(bytes->size()), error))
        return -1;
    sheet = xls.sheet(0);
    return 0;
}

int xls_save(const QByteArray &path, QString *reason)
{
    if (xls_lib > 0)
        return 0;
    const auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return -1;
    };
    if (xls.sheetCount() == 0)
        return fail(QStringLiteral("the workbook has no sheet")); // spreadsheet programs refuse one
    WholeFile out(QFile::decodeName(path));
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    const bool written = xls.writeFile([&out](const uint8_t *data, size_t size) {
        return out.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
    });
    if (!written) {
        const QString why = out.failed() ? out.errorString() : QStringLiteral("the file cannot be written");
        out.cancelWriting();
        return fail(why);
    }
    if (!out.commit())
        return fail(out.errorString());
    return 0;
}

XlsSheet *xls_switch(int n)
{
    if (XlsSheet *s = xls.sheet(n - 1))
        sheet = s;
    return xls.sheet(n - 1);
}

void xls_set(int row, int col, const QByteArray &text)
{
    if (XlsCell *c = cell_for_write(row, col))
        c->setNarrow(text.toStdString());
}

void xls_wset(int row, int col, const QString &text)
{
    if (XlsCell *c = cell_for_write(row, col))
        c->setWide(to_u16(text));
}

void xls_dset(int row, int col, double value)
{
    if (XlsCell *c = cell_for_write(row, col))
        c->setNumber(value);
}

bool iswNumeric(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto digits = [&] {
        const qsizetype from = i;
        while (i < n && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        return i - from;
    };
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype mantissa = digits();
    if (i < n && text[i] == u'.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == n;
}

void xls_wseta(int row, int col, const QString &text)
{
    QString copy = text;
    copy.replace(u',', u'.');
    if (iswNumeric(copy)) {
        // The text is plain ASCII now; a leading "+" is the one thing from_chars does not take.
        const QByteArray ascii = copy.toLatin1();
        const char *first = ascii.constData() + (ascii.startsWith('+') ? 1 : 0);
        double v = 0;
        const auto [end, ec] = std::from_chars(first, ascii.constData() + ascii.size(), v);
        // A number beyond the double range is kept as the text it was rather than stored as infinity.
        if (ec == std::errc() && end == ascii.constData() + ascii.size() && std::isfinite(v)) {
            xls_dset(row, col, v);
            return;
        }
    }
    xls_wset(row, col, text);
}

std::optional<QByteArray> xls_get(int row, int col)
{
    const XlsCell *c = cell_for_read(row, col);
    if (!c || !c->narrow())
        return std::nullopt;
    return QByteArray::fromStdString(*c->narrow());
}

std::optional<QString> xls_wget(int row, int col)
{
    const XlsCell *c = cell_for_read(row, col);
    if (!c || !c->wide())
        return std::nullopt;
    return from_u16(*c->wide());
}

double xls_dget(int row, int col)
{
    const XlsCell *c = cell_for_read(row, col);
    return c ? c->number() : 0.0;
}

void xls_erase(int row, int col)
{
    if (!sheet)
        return;
    if (row < 0) {
        sheet->eraseAll();
        return;
    }
    if (XlsCell *c = sheet->cell(row, col))
        c->erase();
}

int xls_getrows() { return sheet ? sheet->rows() : 0; }

int xls_getcols() { return sheet ? sheet->cols() : 0; }

int xls_getsheets(int) { return xls.sheetCount(); }

bool xls_getsheetname(QByteArray &name)
{
    if (!sheet || sheet->nameIsWide())
        return false;
    name = QByteArray::fromStdString(sheet->narrowName());
    return true;
}

namespace {
int current_index()
{
    for (int i = 0; i < xls.sheetCount(); ++i)
        if (xls.sheet(i) == sheet)
            return i;
    return -1;
}
} // namespace

bool xls_rename(const QByteArray &name) { return sheet && xls.renameSheet(current_index(), name.toStdString()); }

bool xls_wrename(const QString &name) { return sheet && xls.renameSheet(current_index(), to_u16(name)); }

QString get_xls(uint16_t code, int row, int col)
{
    if (code != I_XLSS_A)
        return QString(); // the .xlsx layer holds no workbook
    if (const auto narrow = xls_get(row, col)) {
        if (auto t = textcodec::decodeLatin1(*narrow))
            return *t;
        if (auto t = textcodec::decodeUtf8(*narrow))
            return *t;
        return textcodec::decodeMacRoman(*narrow);
    }
    // Wide text is already characters. (Going through an 8-bit code page, as the classic layer did, lost
    // every character outside it.)
    if (const auto wide = xls_wget(row, col))
        return *wide;
    return QString();
}

QString xls_sheetname_text()
{
    if (!sheet)
        return QString();
    if (sheet->nameIsWide())
        return from_u16(sheet->wideName());
    return textcodec::decodeDocumentText(QByteArray::fromStdString(sheet->narrowName()));
}

void xls_reset()
{
    xls.create(0);
    sheet = nullptr;
    xls_lib = 0;
    excelcol_error = 0;
}
