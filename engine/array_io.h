// Arrays and variables in files: AIMPORT and AEXPORT (text tables, 16-bit integer files), the array
// form of the array assignment from a file (`ZDUtils::LoadArray:array:`), and STORE and RESTORE (a
// property-list array of texts holding the highest-numbered variables, or one array). Every path here
// has passed the script path rule.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class TCL_EXECUTE;
struct ABUFF;

// AIMPORT: a from 1 to 100 fills array a from column c of a text table (t lines when t is not 0); a from
// -100 to -1 fills array -a from a file of signed 16-bit little-endian integers. 0; -1 for a bad array
// number or a file that does not open; -3 when memory runs out.
int32_t AImport(const QString &path, int16_t a, int16_t c, uint16_t t);

// AEXPORT: array a as one number per line (the number format, "." as the decimal point, the line end
// setting). 0; -1 bad array number or file not created; -2 array not defined; -4 the file could not be
// written whole (it is then as it was before). A write that failed gives the system's words in reason,
// when given.
constexpr int32_t AEXPORT_WRITE_FAILED = -4;
int32_t AExport(const TCL_EXECUTE &ex, const QString &path, int16_t a, QString *reason = nullptr);

// The array assignment from a text file, and the recorder layer's reader of the same files: the defined
// array a is redefined with one element per line-feed-separated piece of the text (UTF-8, else Mac
// Roman), each the number at the piece's start (`leadingNumber`: 0 without one). 0; -1 the array is not defined; -2 the file cannot be read; -3 it
// holds no line (nothing, or nothing but UTF-8's byte-order mark); -4 no memory. A refused file leaves
// the array as it was.
int32_t LoadArray(const QString &path, ABUFF &a);

// STORE and RESTORE. flags: bits 0 and 1 holding 2 select the array named by bits 16 to 31 (signed);
// otherwise string variables 100 down to 90 and numeric variables 1000 down to 950. True for success.
// The store is written atomically: the file is the old one or the complete new one.
bool Vars_Store(const QString &path, double flags, QString *reason = nullptr);
bool Vars_Restore(const QString &path, double flags);

// The text a stored number is written as: "%f" where that gives the number back exactly (the form older
// stores hold), else the shortest text that does.
QString store_number_text(double v);
// A stored text read back as a double: the number at its start, 0 without one.
double stored_number(const QString &text);
