// Helpers of the workbook tests: a text dump of a workbook in the form the oracle script prints, running
// the oracle, and temporary folders.
#pragma once

#include "engine/byteorder.h"
#include "engine/xls/compound_file.h"
#include "engine/xls/workbook.h"
#include "tests/support/TestPaths.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

inline std::string utf8(const std::u16string &s)
{
    return QString::fromUtf16(s.data(), qsizetype(s.size())).toStdString();
}

inline std::string latin1_to_utf8(const std::string &s)
{
    return QString::fromLatin1(s.data(), qsizetype(s.size())).toStdString();
}

// Sheet names and the cells holding a value, row by row: "sheet NAME", "R C n %.17g", "R C t TEXT".
inline std::string dump(const XlsWorkbook &book)
{
    std::string out;
    for (int i = 0; i < book.sheetCount(); ++i) {
        const XlsSheet &s = *book.sheet(i);
        out += "sheet " + (s.nameIsWide() ? utf8(s.wideName()) : latin1_to_utf8(s.narrowName())) + "\n";
        for (int r = 0; r < s.rows(); ++r)
            for (int c = 0; c < s.cols(); ++c) {
                const XlsCell *cell = s.find(r, c);
                if (!cell || cell->isEmpty())
                    continue;
                char head[64];
                std::snprintf(head, sizeof head, "%d %d ", r, c);
                if (cell->isNumber()) {
                    char num[64];
                    std::snprintf(num, sizeof num, "n %.17g", cell->number());
                    out += head + std::string(num) + "\n";
                } else {
                    out += head + std::string("t ") +
                           (cell->wide() ? utf8(*cell->wide()) : latin1_to_utf8(*cell->narrow())) + "\n";
                }
            }
    }
    return out;
}

struct ProcessResult {
    std::string out;
    int status = -1;
};

// Runs a shell command; its standard output and exit status (stderr goes to the file err, when given).
inline ProcessResult run_command(const std::string &cmd)
{
    ProcessResult r;
    std::FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    r.status = ::pclose(p);
    return r;
}

inline std::string quoted(const std::string &s) { return "'" + s + "'"; }

inline std::string oracle_script() { return testpaths::sourceDir().toStdString() + "/tests/xls/xls_oracle.py"; }

// The oracle's output for a mode and a file; its stderr (reader warnings) into warnings.
inline std::string oracle(const std::string &mode, const std::string &file, std::string &warnings,
                          const std::string &extra = {})
{
    const std::string errFile = file + ".oracle-err";
    const ProcessResult r = run_command("/usr/bin/python3 " + quoted(oracle_script()) + " " + mode + " " +
                                        quoted(file) + " " + extra + " 2>" + quoted(errFile));
    warnings.clear();
    if (std::FILE *f = std::fopen(errFile.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            warnings.append(buf, n);
        std::fclose(f);
    }
    std::remove(errFile.c_str());
    if (r.status != 0)
        warnings += "\n(exit status " + std::to_string(r.status) + ")";
    return r.out;
}

inline std::string fixture(const char *name) { return testpaths::sourcePath(QStringLiteral("/tests/fixtures")).toStdString() + "/xls/" + name; }

inline std::vector<uint8_t> read_all(const std::string &path)
{
    std::vector<uint8_t> bytes;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

inline void write_all(const std::string &path, const std::vector<uint8_t> &bytes)
{
    if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// How many CONTINUE records follow the shared-string table (SST) of the workbook file at `path`, so that a
// test can show that its file really splits the table; -1 when the file or its stream cannot be read or
// holds no table.
inline int sst_continuations(const std::string &path)
{
    const std::vector<uint8_t> file = read_all(path);
    std::vector<uint8_t> stream;
    std::string error;
    if (!cfb::read_stream(file.data(), file.size(), u"Workbook", stream, error))
        return -1;
    int continuations = -1;
    for (size_t at = 0; at + 4 <= stream.size(); at += 4 + load_u16(stream.data() + at + 2)) {
        const uint16_t type = load_u16(stream.data() + at);
        if (type == 0x00FC) // SST
            continuations = 0;
        else if (type == 0x003C && continuations >= 0) // CONTINUE
            ++continuations;
        else if (continuations >= 0)
            break;
    }
    return continuations;
}
