// The spreadsheet statements: XLSC, XLSX, XLSW, XLSR, XLSSN, XLSE and the cell statements XLSD, XLSS,
// XLSA on the .xls workbook, and their .xlsx twins, which check their operands and do nothing else.
// Scripts count rows and columns from 1; the layer from 0.
#include "engine/convert.h"
#include "engine/handlers.h"
#include "engine/xls_layer.h"

namespace {

constexpr int MAX_SHEETS = 32;
constexpr uint16_t EQUALS_WORD = 61; // the "=" the compiler writes behind a cell's row and column

bool is_ascii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

// The sheet count operand of XLSC and XLSXC: n < 0 sets xls_lib (creating, loading and saving then do
// nothing while it is above 0), 1 to 32 creates; false for anything else.
bool create_count(TCL_EXECUTE &ex, PC_P &ic, int32_t &n)
{
    n = trunc32(ex.getnum(ic));
    if (ex.rterror)
        return false;
    if (n < 0) {
        xls_lib = int8_t(-int64_t(n) - 1);
        return false;
    }
    if (n < 1 || n > MAX_SHEETS) {
        ex.fail(RT_RANGE_ERROR);
        return false;
    }
    return true;
}

void h_xlsc(TCL_EXECUTE &ex, PC_P &ic)
{
    int32_t n = 0;
    if (create_count(ex, ic, n))
        xls_create(n);
}

void h_xlsxc(TCL_EXECUTE &ex, PC_P &ic)
{
    int32_t n = 0;
    create_count(ex, ic, n);
}

void h_xlsx(TCL_EXECUTE &ex, PC_P &ic)
{
    const int32_t n = trunc32(ex.getnum(ic));
    if (ex.rterror)
        return;
    if (n < 1 || n > MAX_SHEETS || n > xls_getsheets())
        return ex.fail(RT_RANGE_ERROR);
    xls_switch(n);
}

void h_xlsxx(TCL_EXECUTE &ex, PC_P &ic)
{
    const int32_t n = trunc32(ex.getnum(ic));
    if (!ex.rterror && (n < 1 || n > MAX_SHEETS))
        ex.fail(RT_RANGE_ERROR);
}

// XLSW raises no runtime error; a failed save keeps the file that was there and is told in the print
// window with the system's reason (a full disk, a folder that may not be written).
void h_xlsw(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    if (ex.rterror)
        return;
    const QString path = ex.ConstructPath(name);
    QString reason;
    if (xls_save(path.toUtf8(), &reason) != 0)
        ex.Print(QStringLiteral("XLSW: cannot write ") + path + QStringLiteral(": ") + reason + QLatin1Char('\n'));
}

void h_xlsr(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    if (!ex.rterror && xls_load(ex.ConstructPath(name).toUtf8()) != 0)
        ex.fail(RT_FILE_ERROR);
}

// XLSXR and XLSXW: the name is read; nothing is loaded or saved.
void h_xlsx_file(TCL_EXECUTE &ex, PC_P &ic) { ex.getstr(ic); }

// XLSSN: a refused name is not reported. Names beyond ISO Latin-1 are stored wide, so that spreadsheet
// programs show them as written rather than as their UTF-8 bytes.
void h_xlssn(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    if (ex.rterror)
        return;
    bool latin1 = true;
    for (QChar c : name)
        latin1 = latin1 && c.unicode() <= 0xFF;
    if (latin1)
        xls_rename(name.toLatin1());
    else
        xls_wrename(name);
}

// XLSE r, c: r = 0 empties the whole sheet and takes any c from 0 to 256; otherwise c counts from 1.
// XLSXE takes c from 0 for every row.
bool erase_operands(TCL_EXECUTE &ex, PC_P &ic, int max_col, int first_col, int32_t &r, int32_t &c)
{
    r = trunc32(ex.getnum(ic));
    c = trunc32(ex.getnum(ic));
    if (ex.rterror)
        return false;
    const int min_col = r == 0 ? 0 : first_col;
    if (r < 0 || r > XLS_MAX_ROW || c < min_col || c > max_col) {
        ex.fail(RT_RANGE_ERROR);
        return false;
    }
    return true;
}

void h_xlse(TCL_EXECUTE &ex, PC_P &ic)
{
    int32_t r = 0, c = 0;
    if (erase_operands(ex, ic, XLS_MAX_COL, 1, r, c))
        xls_erase(r - 1, c - 1);
}

void h_xlsxe(TCL_EXECUTE &ex, PC_P &ic)
{
    int32_t r = 0, c = 0;
    erase_operands(ex, ic, XLSX_MAX_COL, 0, r, c);
}

// The row and column of a cell statement and the "=" word behind them; false when they fail, lie
// outside a sheet of max_col columns (RT_RANGE_ERROR) or the word is not "=" (nothing more is done).
bool cell_operands(TCL_EXECUTE &ex, PC_P &ic, int max_col, int32_t &r, int32_t &c)
{
    r = trunc32(ex.getnum(ic));
    c = trunc32(ex.getnum(ic));
    if (ex.rterror)
        return false;
    if (r < 1 || r > XLS_MAX_ROW || c < 1 || c > max_col) {
        ex.fail(RT_RANGE_ERROR);
        return false;
    }
    return ex.rd16(ic) == EQUALS_WORD && !ex.rterror;
}

void h_xlsd(TCL_EXECUTE &ex, PC_P &ic)
{
    int32_t r = 0, c = 0;
    if (!cell_operands(ex, ic, XLS_MAX_COL, r, c))
        return;
    const double v = ex.getnum(ic);
    if (!ex.rterror)
        xls_dset(r - 1, c - 1, v);
}

// XLSS stores ASCII text narrow; any other text wide, since its UTF-8 bytes stored narrow would show
// in every spreadsheet program as ISO Latin-1 characters ("Ã©" for "é").
void h_xlss(TCL_EXECUTE &ex, PC_P &ic)
{
    int32_t r = 0, c = 0;
    if (!cell_operands(ex, ic, XLS_MAX_COL, r, c))
        return;
    const QString s = ex.getstr(ic);
    if (ex.rterror)
        return;
    if (is_ascii(s))
        xls_set(r - 1, c - 1, s.toLatin1());
    else
        xls_wset(r - 1, c - 1, s);
}

// XLSA: a number when the text is one (with "," for "."), else the text as wide text.
void h_xlsa(TCL_EXECUTE &ex, PC_P &ic)
{
    int32_t r = 0, c = 0;
    if (!cell_operands(ex, ic, XLS_MAX_COL, r, c))
        return;
    const QString s = ex.getstr(ic);
    if (!ex.rterror)
        xls_wseta(r - 1, c - 1, s);
}

// XLSXD, XLSXS, XLSXA: checked and evaluated, nothing stored.
template <bool numeric>
void h_xlsx_cell(TCL_EXECUTE &ex, PC_P &ic)
{
    int32_t r = 0, c = 0;
    if (!cell_operands(ex, ic, XLSX_MAX_COL, r, c))
        return;
    if (numeric)
        ex.getnum(ic);
    else
        ex.getstr(ic);
}

// XLSXN = name: compiled with a row and a column like the cell statements, which are not checked; a
// word other than "=" ends the run.
void h_xlsxn(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.getnum(ic);
    ex.getnum(ic);
    if (ex.rterror)
        return;
    if (ex.rd16(ic) != EQUALS_WORD)
        return ex.fail(RT_PARAM_ERROR);
    ex.getstr(ic);
}

} // namespace

void register_xls_handlers(HandlerTable &t)
{
    t[I_XLSC] = h_xlsc;
    t[I_XLSX] = h_xlsx;
    t[I_XLSW] = h_xlsw;
    t[I_XLSR] = h_xlsr;
    t[I_XLSN] = h_xlssn;
    t[I_XLSE] = h_xlse;
    t[I_XLSD] = h_xlsd;
    t[I_XLSS] = h_xlss;
    t[I_XLSA] = h_xlsa;
    t[I_XLSXC] = h_xlsxc;
    t[I_XLSXX] = h_xlsxx;
    t[I_XLSXW] = h_xlsx_file;
    t[I_XLSXR] = h_xlsx_file;
    t[I_XLSXE] = h_xlsxe;
    t[I_XLSXD] = h_xlsx_cell<true>;
    t[I_XLSXS] = h_xlsx_cell<false>;
    t[I_XLSXA] = h_xlsx_cell<false>;
    t[I_XLSXN] = h_xlsxn;
}
