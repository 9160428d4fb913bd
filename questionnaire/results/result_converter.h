// The result converters. `cnv_idp` turns the readable result into the result table (one column per
// answer, in the order of the questionnaire source, found by scanning the source itself), its .xls twin
// and the SPSS value labels output.sps in the temporary folder. The TEST statement reaches the two older
// generations and the re-encoder: `zcnv_idp` (the same scan with fewer decorations, a UTF-16 table and
// its SPSS syntax beside it), `ycnv_idp` (replays the questionnaire's jumps over each run's fields) and
// `conv_coding` (one text file in another encoding).
#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

namespace qdf::resultfiles {

// Results of cnv_idp and zcnv_idp.
enum ConvertResult : int32_t {
    CONVERT_DONE = 0,
    CONVERT_NO_TABLE = -1, // the result table cannot be created
    CONVERT_NO_SPSS = -2,  // the SPSS syntax file cannot be created
    CONVERT_NO_SOURCE = -3, // the readable result is there but cannot be read
};
// Results of ycnv_idp.
enum ReplayResult : int32_t {
    REPLAY_DONE = 0,
    REPLAY_HEADER_MISMATCH = 98, // a record's field did not carry the header its entry expects
    REPLAY_UNKNOWN_ENTRY = 99,   // an entry that the replay cannot handle
};

// The questionnaire's texts as a run read them: the converter scans these in place of the files (the
// file of a sub-file not among them is read).
struct SourceTexts {
    std::optional<QString> main;
    QHash<QString, QString> subFiles; // by the name a FILE line gives
};

// The name of the SPSS syntax that cnv_idp writes in the temporary folder.
constexpr const char *SPSS_FILE = "output.sps";

class testt {
public:
    // qdfp the questionnaire source, sp the readable result, dp the table; flags bit 0 starts in code
    // mode. The readable result is finally replaced by a copy of the table, once the table is written.
    // output.sps goes to the temporary folder (the runner's, when it names one). A readable result that
    // is there but cannot be read (a device, a pipe, a file that is not UTF-8 text) is noted with its
    // reason and converts nothing: the table, its workbook and the readable result stay as they were. A
    // file that cannot be written is noted as unwritten; a table whose SPSS file cannot be made is not
    // written either, and the table and its workbook are written both or neither (see
    // writeTableWithWorkbook). Each file is noted as written or not (noteResultFile).
    int32_t cnv_idp(const QString &qdfp, const QString &sp, const QString &dp, int32_t flags,
                    const QString &tempFolder = QString(), const SourceTexts &texts = {});
    // The header cut before its first "+" or "-" ("*" does not cut).
    static QString SkipHeaderMath(const QString &header);
    // A text cell through the spreadsheet layer, stored wide ("ill encoding" narrow when the text has no
    // wide form); a column above 255 goes to 255 and sets excelcol_error.
    static void xls_tset(int row, int column, const QString &text);

    // The older converter; flags bit 3 starts in code mode (clear for the TEST kinds that select it).
    int32_t zcnv_idp(const QString &qdfp, const QString &sp, const QString &dp, int32_t flags);
    // The replaying converter: 0, 98 or 99 (-1 when the table cannot be created).
    int32_t ycnv_idp(const QString &qdfp, const QString &sp, const QString &dp, int32_t flags);
    // Re-encodes the text file: 1 UTF-16 (little-endian with its byte-order mark), 2 UTF-8, 3 Mac Roman;
    // any other selector writes nothing. False when nothing was written.
    bool conv_coding(const QString &spath, const QString &dpath, int32_t flags);
    // The older converters' text cell: Mac Roman narrow text, or "ill encoding" when the text has no
    // Mac Roman form.
    static void xls_tset_macroman(int row, int column, const QString &text);
};

// The folder that output.sps goes to: the platform's temporary-files folder (TMPDIR).
QString spssFolder();

} // namespace qdf::resultfiles
