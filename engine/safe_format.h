// The one formatter for printf formats that come from scripts (MESSAGE, NUMSTR, NUMSTRX, the "#fmt"
// literal, the number format of PRINT and the output files). A script's format is outside input: it
// reaches the C library only as a single checked conversion, never as a whole.
//
// A format is used when it holds at most one conversion, of the kind the caller passes, with "%%" for a
// percent sign:
//   double kind:  %[flags][width][.precision][l]f|F|e|E|g|G
//   integer kind: %[flags][width][.precision][hh|h|l|ll]d|i|u|x|X|o
// flags are "-+ #0"; width and precision are plain decimal numbers (no "*") bounded by the limits below.
// A format without any conversion is text with "%%" read as "%" (the value is ignored, as printf did).
// Anything else (%s, %n, %p, two conversions, a conversion of the other kind, a lone or unfinished "%",
// a "*" width, a width or precision above the bounds, a text longer than SAFE_FORMAT_MAX_TEXT) is
// returned literally: the format text as it stands, so the script's author sees what was wrong.
#pragma once

#include <QString>

#include <cstdint>

constexpr int SAFE_FORMAT_MAX_WIDTH = 256;     // widest field a script format may ask for
constexpr int SAFE_FORMAT_MAX_PRECISION = 64;  // most digits behind the point
constexpr int SAFE_FORMAT_MAX_TEXT = 4096;     // longest format text that is interpreted at all

// fmt applied to one double (MESSAGE, NUMSTR, "#fmt", number_format).
QString safe_format_double(const QString &fmt, double v);
// The same, appended to out (the string items of NUMSTR and "#fmt").
void append_safe_format_double(QString &out, const QString &fmt, double v);
// A number as PRINT and SAVE write it: the script's number format, and "," for the decimal point while
// NFORMAT has set it (number_delim).
QString script_number_text(const QString &number_format, double v);
// fmt applied to one 32-bit integer (NUMSTRX).
QString safe_format_int(const QString &fmt, int32_t v);
