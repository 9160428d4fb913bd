// The text functions behind the string items: pure functions of their inputs, shared by the compiler
// (literal escapes), the string evaluator and the statements that need the same rules.
#pragma once

#include <QString>

#include <cstdint>

// The escapes of script texts, replaced in this order: \t tab, \n line feed, \r carriage return,
// \' double quote. Any other backslash stays as it is. Used for string literals and FSTR.
QString unescape_script_text(const QString &s);
// The inverse (IFSTR): tab, line feed, carriage return and double quote become \t, \n, \r, \'.
QString escape_script_text(const QString &s);

// Token selection of STRTOK and STRTOKL on text t with separator d and selector n.
QString strtok_select(const QString &t, const QString &d, double n);

// The number at the start of a text: blanks, a sign, digits, a fraction and an exponent; 0 without one.
double leadingNumber(const QString &text);

// `ZDUtils::NumberForm:`, the adaptive number text of NUMSTR "auto" and of the recorder's statistics:
// "%1.3f" below 10 (negative values too), "%2.2f" below 100, "%3.1f" below 1000, else "%6.0f".
QString NumberForm(double x);
// `_msthms`: milliseconds as hours:minutes:seconds:milliseconds (MS2HMS).
QString ms_to_hms(int32_t ms);
// The duration text of a recording (ZDD_DURATION).
QString duration_text(uint32_t ms);

// `numericCompare`: orders two texts with digit runs compared by their numeric value; -1, 0 or 1
// (ascending, equal, descending), for sorting file lists.
int numericCompare(const QString &a, const QString &b);

// The character of text s that a script position names (1-based): its 0-based index, or -1 when the
// position is not 1 .. length. The position is checked before it is truncated, so 3.5 on a text of three
// characters names nothing, in the numeric form s1[3.5] and the string item alike.
qsizetype char_index(const QString &s, double position);
