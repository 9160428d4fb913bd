// The spreadsheet layer: one process-wide .xls workbook with a current sheet, read and written cell by cell
// with 0-based rows and columns. Script statements, the questionnaire converter and the table view all
// work on this one workbook; it outlives runs.
#pragma once

#include "engine/xls/workbook.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The workbook (empty, without sheets, until a script or a caller creates or loads one).
extern XlsWorkbook xls;
// The current sheet; none until a workbook is created or loaded.
extern XlsSheet *sheet;
// While above 0, creating, loading and saving do nothing and report success (set by XLSC with n < 0).
extern int8_t xls_lib;
// Set to 1 by the cell writes when they put a column above 255 into column 255; the layer never clears
// it (the questionnaire converters do, at the start of each conversion).
extern uint8_t excelcol_error;

// A new workbook of n sheets "Sheet1" to "Sheet<n>"; the first becomes current.
void xls_create(int n);
// Loads the file at the 8-bit (UTF-8) path: 0 with its first sheet current, or -1 (workbook unchanged).
int xls_load(const QByteArray &path);
// Writes the workbook: 0 or -1 (the file at path as it was; reason, when given, says why).
int xls_save(const QByteArray &path, QString *reason = nullptr);
// Sheet n (1-based) becomes current; the sheet, or none when there is no such sheet.
XlsSheet *xls_switch(int n);

// Cell writes on the current sheet; a column above 255 lands in column 255, a row outside the grid
// changes nothing. Without a current sheet they do nothing.
void xls_set(int row, int col, const QByteArray &text); // 8-bit text, stored narrow
void xls_wset(int row, int col, const QString &text);   // stored wide
void xls_dset(int row, int col, double value);
// The number when the text (every "," read as ".") is a plain decimal number, else the text unchanged.
void xls_wseta(int row, int col, const QString &text);

// Cell reads on the current sheet (a read grows the grid like a write).
std::optional<QByteArray> xls_get(int row, int col); // the narrow text, or none
std::optional<QString> xls_wget(int row, int col);   // the wide text, or none
double xls_dget(int row, int col);                   // the number, or 0.0
// A cell emptied; a negative row empties every cell of the current sheet (the grid keeps its size).
void xls_erase(int row, int col);

int xls_getrows(); // the current sheet's grid (0 without one)
int xls_getcols();
int xls_getsheets(int = 0); // the number of sheets
// The current sheet's name when it is stored narrow; false (buffer untouched) when wide or no sheet.
bool xls_getsheetname(QByteArray &name);
// Renames the current sheet (the library's rules for sheet names); false, nothing changed, when refused.
bool xls_rename(const QByteArray &name);
bool xls_wrename(const QString &name);

// Plain decimal numbers only: an optional sign, digits with at most one ".", an optional exponent. Not
// empty, no leading or trailing white space, no "nan", "inf" or hexadecimal, whatever the locale.
bool iswNumeric(const QString &text);
// The text of a cell for string expressions and the table view: code I_XLSS_A reads the .xls workbook,
// any other code the .xlsx layer, which holds nothing.
QString get_xls(uint16_t code, int row, int col);
// The current sheet's name for string expressions: a narrow name by the 8-bit decoding chain (UTF-8, ISO
// Latin-1, Mac Roman), a wide one as it is; "" without a current sheet.
QString xls_sheetname_text();

// Back to the state at program start (tests).
void xls_reset();
