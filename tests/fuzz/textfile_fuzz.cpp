// Fuzz target of the readers of text files that scripts load: the string tables, the column reader
// behind AIMPORT and ST2A, FILESTR's lines and sections, LOAD TEXT, SIMPORT, the array assignment from
// a file and the variable store. The input's first bytes choose the separator, the column and the
// selectors; the rest is the file. Nothing may crash, hang, or read or write outside its buffers.
#include "tests/support/InstalledHeadless.h"
#include "engine/TCL_structs.h"
#include "engine/array_io.h"
#include "engine/arrays.h"
#include "engine/text_files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

// The file every input is written to; removed when the fuzzer ends.
struct FuzzFile {
    QString path = QDir::tempPath() + QStringLiteral("/kolv-textfile-fuzz-%1.txt").arg(::getpid());
    ~FuzzFile() { QFile::remove(path); }
};

const QString &fuzz_file()
{
    static const FuzzFile file;
    return file.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    headless();
    if (size < 4)
        return 0;
    const uint8_t sep_len = data[0] % 3;
    const uint16_t column = uint16_t(data[1] % 8);
    const int32_t line = int32_t(int8_t(data[2]));
    const uint8_t enc = data[3] % 5;
    data += 4;
    size -= 4;
    const QString sep = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(std::min<size_t>(sep_len, size)));

    const QString path = fuzz_file();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    if (StrTable(1, path, sep, 10, 11, 0, enc) == 0) {
        const double rows = buffers[9];
        const double cells = buffers[10];
        if (rows < 1 || cells < 1)
            std::abort(); // a loaded table has a first row with at least one cell
        for (double r : {1.0, rows, double(line)})
            for (double c : {0.0, 1.0, cells, double(column)})
                StrTable(1, QString(), sep, r, c, 1, 0);
    }
    StrTable(-1, QString(), sep, 0, 0, 0, 0);

    if (column >= 1) {
        if (stringtable2array(path, 1, column, 0) == 0 && abuffers[0].SIZE == 0)
            std::abort(); // at least one element: the read that finds the end of the file
        stringtable2array(path, 2, column, uint16_t(line & 0xFF));
    }
    for (int32_t x : {0, 1, -1, line, -line, 999999, -999999, (1 << 30) | 2, INT32_MIN})
        FileStr(x, path);
    LoadText(path, 1, sep, int16_t(line));
    SImport(path, 1, column, line);
    AImport(path, -3, 1, 0);
    ABUFF &a = abuffers[3];
    if (redefine_elements(a, 1))
        LoadArray(path, a);
    Vars_Restore(path, 0);
    Vars_Restore(path, 65536.0 * 5 + 2);

    release_run_arrays();
    return 0;
}
