// The script statement TEST: converts questionnaire results and re-encodes text files by the low four
// bits of its kind (2, 6 the older converter; 3 the replaying converter; 5 the re-encoder; 8 the export
// and conversion of a raw answer record). Registered with the engine for the workbench and tclrun alike.
#pragma once

#include <QString>

#include <cstdint>

namespace qdf::resultfiles {

// `DoTest:s1:s2:s3:flag:` with paths already expanded by the script path rule; the results of kinds 2,
// 3 and 6 go into BUFF n (n held to 1..1000); other kinds leave the variables alone.
void DoTest(int16_t kind, const QString &qdfpath, const QString &spath, const QString &dpath, int16_t bnum);

// `qdfrconvert:rfile:zdid:`: the raw answer record exported and converted for the user "abcd", the
// questionnaire (its file name) taken from the raw record's folder. The recorder id is not used.
void qdfrconvert(const QString &qdfpath, const QString &rfile, const QString &zdid);

} // namespace qdf::resultfiles

void register_questionnaire_extension();
