// A small reader of rich-text (RTF) files for the help viewer, the help window and the command picker:
// the text with \uN and \'hh decoded, paragraphs, line breaks and tabs, and the character formatting
// that help texts use (bold, italic, underline, size, colour) with paragraph alignment. Destinations
// that hold no text (font and colour tables, style sheets, document information, pictures, "\*"
// groups) are passed over.
#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace rtf {

// True when the bytes begin like an RTF document ("{\rtf").
bool isRtf(const QByteArray &bytes);
// The plain text: paragraphs and line breaks end with a line feed, \tab is a tab.
QString plainText(const QByteArray &bytes);
// Replaces the document's contents by the formatted text.
void importInto(const QByteArray &bytes, QTextDocument &doc);
// The plain text of an RTF file, or of an rtfd package (its TXT.rtf); empty when it cannot be read.
QString plainTextOfFile(const QString &path);

} // namespace rtf
