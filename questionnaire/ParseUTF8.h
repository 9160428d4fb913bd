// The questionnaire compiler: turns a QDF text into the command table, the text table, the labels and the
// settings of qdf_config.h. It reports the first error in an alert itself and returns its code; the caller
// selects line `tlines`.
#pragma once

#include "questionnaire/qdf_config.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace qdf {

// Error codes of a compilation.
enum QdfError : int32_t {
    QE_NONE = 0,
    QE_LABEL = 3,         // "Label not found"
    QE_PARAMETER = 4,     // "Parameter error"
    QE_ENCODING = 6,      // "Unknown file encoding error" (the loader's)
    QE_DUPLABEL = 9,      // "Duplicate label"
    QE_TEXTS = 10,        // "Too many text (>255)": a text the answer record carries has a number past 255
    QE_MISSING_HLABEL = 11,
    QE_DUP_HLABEL = 12,
    QE_BAD_HLABEL = 13,
    QE_QUOTES = 14,       // "Quote error"
    QE_SUBFILE = 15,      // "SUBFILE not found in current directory "
    QE_UNKNOWN = 98,      // "Unknown error"
};

// What a compilation is for: the questionnaire a run starts from (every setting of an earlier
// questionnaire is cleared first), or a sub-file that runs inside it and shares its settings.
enum class CompileKind { Main, SubFile };

// The compiler's working state.
extern int32_t synerror;
// The 1-based line at which the last compilation stopped (the number of lines plus 1 after a complete
// pass).
extern uint16_t tlines;

class ParseUTF8 {
public:
    ParseUTF8() = delete;

    // `ParsQDF:path:`: compiles the text with `homepath` = folder; 0 or the error code (already shown).
    // A text compiled again during its run (subFilesThere false) is not held to its sub-files being
    // there: it passed that check when the run started, and a FILE line that runs finds out for itself.
    // A shownFile is named in the error alert after the line, for a text whose window the user does not
    // see (a station's questionnaire).
    static int32_t ParsQDF(const QString &text, const QString &folder, CompileKind kind = CompileKind::Main,
                           bool subFilesThere = true, const QString &shownFile = QString());

    static QString ConstructPath(const QString &path) { return path; }
    // Sets `synerror` to 15 when the name is not a file in `homepath` (the folder, "/" and the name).
    static void CheckFile(const QString &name);
    // Whether a sub-file name stays inside the questionnaire's folder: a relative name without a ".."
    // component ("sub/x.qdf" does, "../x.qdf" and "/tmp/x.qdf" do not).
    static bool SubFileStaysHome(const QString &name);
    // Shows the message of an error code.
    static void cmdfile_error(int32_t code);
    // The alert "Compile Error!" with "Error: " and the message.
    static void showError(const QString &message);
    static bool ChkDuplabels(const QString &name);
    // Checks the header label of text `index`; may set `synerror` to 11, 12 or 13.
    static void Check_hlabel(int32_t index);
    // Stores a text once ("\r" becomes a carriage return) and gives its index.
    static int32_t StoreStr(const QString &text);
    // Binds the label defined on line `line` to record `pos`.
    static void SetLabelPos(int32_t pos, int32_t line);
    // The number of the label a reference names; 0 and `synerror` 3 when there is none.
    static int32_t GetLabelOffset(const QString &reference);
    // The number rule: the pieces between plus signs, each read as an integer, added.
    static int32_t GetNum(const QString &text);
    // The hexadecimal-character rule applied to the text's first character.
    static int16_t HexNiB(const QString &text);
    // True when an item of the label list in text `index` names no header label.
    static bool check_slabels(int32_t index);

    // The message of an error code, with the line filled in.
    static QString errorMessage(int32_t code, uint16_t line);
};

// The result of the question whose header carries `label`, transformed as the label says (flag 0), or
// with a non-zero flag 0xFFFF when such a question exists; 0 otherwise.
uint16_t match_str_utf(const QString &label, uint8_t flag);

// The integer value of a text as C's atoi reads it: leading white space, a sign, digits; 0 without digits.
int32_t int_value(QStringView text);

} // namespace qdf
