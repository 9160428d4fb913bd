// The text rules of the pages: header labels removed, data fields filled in, format prefixes read, the
// sum over answers of SUM, and the runner's trace lines to its print window.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

namespace qdf {

// Diagnostic lines of the runner reach the print window only with the option word "debug".
extern uint8_t debug;

// Format flags of a page text.
constexpr uint16_t TXT_CENTRE = 0x01;
constexpr uint16_t TXT_BOLD = 0x02;

// The characters of a text as a participant counts them: a character outside the Basic Multilingual
// Plane (an emoji, a rare CJK character) is one, not its two UTF-16 units.
qsizetype character_count(QStringView text);
// The first n characters of the text, never half of a character.
QString first_characters(const QString &text, qsizetype n);

// The text without its header label ("@Q7@How?" gives "How?"); unchanged without a second at sign.
QString stripheader_utf(const QString &text);
// The text with its data fields ({1%d}, {B%02d}, {@Q3@%d}, {b%d}) replaced by their values.
QString str_insert_data_utf(const QString &text);
// The text without its format prefixes ("&" centre, "$" and a character for its bits); `flags` gets them,
// and a pending remark adds its own.
QString get_txt_format(const QString &text, uint16_t &flags);
// The sum over the label list in text `listIndex`: "#x" adds x, "-L" adds offset + maximum - result(L),
// "L" adds result(L) + offset.
double sum_vals_utf8(uint16_t listIndex, int16_t offset, uint16_t maximum);
// `popcode:value:string:`: the trace line of a recorded answer, for questions with a header label.
void popcode(int16_t code, const QString &header, double value, const QString *text);
// `Print:`: appends to the print window when `debug` is set (carriage returns become line feeds); the
// window scrolls at most every 500 ms.
void Print(const QString &text);

} // namespace qdf
