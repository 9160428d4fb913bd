// Our own small library for Excel 97-2003 workbooks (.xls: BIFF8 records in a compound file), with just
// the operations the spreadsheet layer uses: create a workbook of n sheets, load, save, a sheet by index,
// the number of sheets, a sheet's name and its renaming, and the cells of a sheet (65536 rows by 256
// columns) holding narrow text, wide text or a number, read back in either form and erased.
//
// Narrow text is 8-bit: each byte is one character of the file's single-byte string form (ISO Latin-1).
// Wide text is UTF-16. Loading keeps the form the file stored a text in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

constexpr int XLS_GRID_ROWS = 65536; // rows 0 to 65535
constexpr int XLS_GRID_COLS = 256;   // columns 0 to 255
constexpr size_t XLS_MAX_SHEET_NAME = 31;
constexpr size_t XLS_MAX_TEXT = 32767; // characters of one cell's text

class XlsCell {
public:
    bool isEmpty() const { return std::holds_alternative<std::monostate>(value_); }
    bool isNumber() const { return std::holds_alternative<double>(value_); }
    bool isNarrow() const { return std::holds_alternative<std::string>(value_); }
    bool isWide() const { return std::holds_alternative<std::u16string>(value_); }
    // The number; 0.0 when the cell holds none.
    double number() const { return isNumber() ? std::get<double>(value_) : 0.0; }
    // The text in the form asked for; nullptr when the cell holds no text of that form.
    const std::string *narrow() const { return std::get_if<std::string>(&value_); }
    const std::u16string *wide() const { return std::get_if<std::u16string>(&value_); }

    // A text longer than a cell can hold in the file is cut at XLS_MAX_TEXT characters (never inside a
    // surrogate pair), so that every cell can be written.
    void setNumber(double v) { value_ = v; }
    void setNarrow(std::string s);
    void setWide(std::u16string s);
    void erase() { value_ = std::monostate{}; }

private:
    std::variant<std::monostate, double, std::string, std::u16string> value_;
};

class XlsSheet {
public:
    XlsSheet() = default;

    // The name is narrow or wide, like a cell's text.
    bool nameIsWide() const { return wideName_; }
    const std::string &narrowName() const { return narrowName_; }
    const std::u16string &wideName() const { return name16_; }
    void setName(const std::string &narrow);
    void setName(const std::u16string &wide);

    // The cell at (row, col), 0-based; the sheet's grid grows to cover it. nullptr outside the grid.
    XlsCell *cell(int row, int col);
    // The cell if one was ever made there, without growing the grid.
    const XlsCell *find(int row, int col) const;
    // The grid's size: one past the highest row and column made so far.
    int rows() const { return nrows_; }
    int cols() const { return ncols_; }
    // Every cell emptied; the grid keeps its size.
    void eraseAll();

private:
    friend class XlsWorkbook;
    std::string narrowName_;
    std::u16string name16_; // the name as characters (also for a narrow name), for comparisons
    bool wideName_ = false;
    std::vector<std::vector<XlsCell>> grid_; // by row, each as long as its highest column made
    int nrows_ = 0, ncols_ = 0;
};

class XlsWorkbook {
public:
    // A new content of n sheets named "Sheet1" to "Sheet<n>" (n <= 0: no sheets).
    void create(int sheets);
    // Loads the workbook; on failure the workbook keeps its content and `error` says what is wrong.
    bool load(const std::string &path, std::string &error);
    bool parse(const uint8_t *data, size_t size, std::string &error);
    // Writes the workbook (at least one sheet) through a temporary file beside the target, so a failed
    // save never leaves a half-written file under the name. On failure error, when given, receives the
    // system's words for it.
    bool save(const std::string &path, std::string *error = nullptr) const;
    std::vector<uint8_t> serialize() const;
    // Hands the file's bytes to `put` in order, for a writer of the caller's choosing; false when `put`
    // fails or the workbook is too large.
    bool writeFile(const std::function<bool(const uint8_t *, size_t)> &put) const;

    int sheetCount() const { return int(sheets_.size()); }
    XlsSheet *sheet(int index);
    const XlsSheet *sheet(int index) const;
    // Renames sheet `index` as spreadsheet programs require: 1 to 31 characters, none of : \ / ? * [ ],
    // and no sheet (this one included) already named so, ignoring case. False, nothing changed, otherwise.
    bool renameSheet(int index, const std::string &narrow);
    bool renameSheet(int index, const std::u16string &wide);

private:
    bool nameAllowed(const std::u16string &name) const;
    std::vector<XlsSheet> sheets_;
};
