// Text files of scripts: the text items from the lines of a file or the names in a folder (LOAD TEXT),
// single lines and sections (FILESTR and the file token items), the four string tables (STRINGTABLE),
// one numeric column of a text table into an array (AIMPORT, ST2A) and one cell into a string variable
// (SIMPORT). Every path here has passed the script path rule.
#pragma once

#include "engine/engine_limits.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The string tables 1 to 4 (index 0 to 3): none until STRINGTABLE loads one; rows of cell texts.
extern std::optional<QList<QStringList>> stables[NUM_STABLES];
// Releases all four (the end of every run).
void release_string_tables();

// LOAD TEXT: fills the text items from the file's non-empty lines (or the folder's names) that contain
// match; numeric variable n gets the count. A negative offset stores only the -offset-th matching entry
// into item 1; a positive one starts at item offset. A file or folder that cannot be read gives 0 items.
void LoadText(const QString &path, int16_t n, const QString &match, int16_t offset);

// `FileStr:path:`: line x of the text file (1-based; a negative x keeps long lines whole, a positive one
// cuts them to 256 characters), 999999 the number of lines, 0 the whole text (none above 2048
// characters); in a section file (beginning "S01") section x. The escapes \t, \r and \n are translated
// unless bit 30 of x is set. None when the file cannot be read.
std::optional<QString> FileStr(int32_t x, const QString &path);

// `StrTable:path:sep:lin:col:dstr:enc:`: with a path, loads table n from the file (numeric variables lin
// and col get the number of rows and of the first row's cells); without one, reads a cell of table n
// into string variable dstr. A negative n releases table -n. 0, or -1 for any failure.
int32_t StrTable(int32_t n, const QString &path, const QString &sep, double lin, double col, double dstr,
                 double enc);

// True when s is not empty and begins with a digit, "." or "-".
bool hasLeadingNumberInString(const QString &s);

// Array a (1 .. 100) redefined with one element per line of the text table (lines elements when lines is
// not 0), each the number in column c (1-based, tab-separated; "," is read as the decimal point).
// 0, -1 when the file does not open, -3 when memory runs out.
int32_t stringtable2array(const QString &path, uint16_t a, uint16_t c, uint16_t lines);

// SIMPORT: field c (1-based, runs of tabs separate fields) of line l (1-based) of the file into string
// variable s (1 .. 100, any other number is 1). A missing line or field changes nothing. 0, or -1 when
// the file does not open.
int32_t SImport(const QString &path, int32_t s, int32_t c, int32_t l);
