// The readable result: a raw answer record turned into us_output.txt in the home folder, one line per run
// (start code, time, date, then every answer with its question text or short name and its value or
// answer text, and the end mark followed by a carriage return). The texts come from the questionnaire
// and its sub-files, compiled again for the purpose.
#pragma once

#include <QString>

#include <cstdint>

namespace qdf {

class QDFExecute;

namespace resultfiles {

// Results of Export.
enum ExportResult : int32_t {
    EXPORT_DONE = 0,
    EXPORT_NO_RECORD = -1,   // the raw record cannot be read
    EXPORT_NO_OUTPUT = -2,   // us_output.txt cannot be created
    EXPORT_ILL_STRING = -3,  // done, but a text number lay outside the text table ("ill string" written)
    EXPORT_NO_QUESTIONNAIRE = -4, // the questionnaire or a sub-file cannot be compiled again (told): nothing written
};

constexpr const char *READABLE_RESULT = "us_output.txt";

// `Export:path:`. With a path the home folder becomes that file's folder (and stays so) and the file is
// the raw record; without one the raw record is routput_<user id>.txt of the home folder. The runner
// gives the questionnaire's file name (`orgfile`, compiled again from the home folder) and the user id.
int32_t Export(QDFExecute &runner, uint8_t flag, const QString &path);

// `SortedExport:`: Export of the raw record at path, then the result converter on the readable result:
// the table output_<user id>.txt, its .xls twin and output.sps in the temporary folder.
void SortedExport(QDFExecute &runner, const QString &path, const QString &tempFolder = QString());

// The table's path for a user id in the home folder: output_<id>.txt.
QString tablePath(const QString &home, const QString &userId);

} // namespace resultfiles
} // namespace qdf
