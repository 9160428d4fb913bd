// Plain rules about script texts and their files that the editor and the run starter share.
#pragma once

#include "engine/TCL_structs.h"

#include <QString>
#include <QUrl>

#include <cstdint>

namespace scripttext {

// The file types (`file_type`): which compiler a document's text goes to.
enum FileType : uint8_t { FT_TEXT = 0, FT_TCL = 1, FT_SPIL = 2, FT_QDF = 3 };

// The file type of a document's display name. The end of the name decides, case-sensitively and without
// requiring a dot: "tcl"/"TCL" 1, "spl"/"SPL" 2, "qdf"/"QDF" 3, "txt" 0, anything else 1.
FileType fileTypeOfName(const QString &displayName);
// True when the name is one of the three compiled kinds (the colouring's word tables follow them).
bool namesCompiledType(const QString &displayName);

struct TextRange {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const TextRange &) const = default;
};
// The range of 1-based line n of the text (without its line feed). A line number beyond the last line
// selects the last line (a final line feed does not open a further line); 0 or less selects the whole text.
TextRange lineRange(const QString &text, int64_t n);

// The line indicator's numbers for a caret behind prefix (the text before the selection): the local
// line, 1 + the line feeds before the caret, and the line in the text with the include files pasted in.
struct CaretLines {
    int32_t local = 1;
    int32_t expanded = 1;
};
CaretLines caretLines(const QString &prefix, const SUBFILE *subfiles, int32_t subfnum);
// "Line: %d : %d" with the expanded and the local line.
QString lineIndicatorText(const CaretLines &lines);

// The folder of a script given by its file URL: the path, decoded (spaces and non-ASCII letters stay),
// without its last component. Empty for a URL that is not a local file.
QString homePathOfUrl(const QUrl &fileUrl);
// A document's `filename`: the last path component of its file without the extension.
QString scriptNameOfPath(const QString &path);

} // namespace scripttext
