// Fuzz target of the recording loader: any bytes as a recording file either load or fail with -1; the
// header, the channel headers and the extension-block chain are never read outside the file or the
// tables. A recording that loads has its channels read back into an array and its blocks rewritten,
// and then loads again.
#include "engine/TCL_structs.h"
#include "recorder/topt_zd.h"
#include "recorder/files/zdd_file.h"
#include "recorder/files/zdd_format.h"
#include "recorder/files/zdd_notes.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.zdd"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    reset_recorder_state();
    reset_zdd_state();
    loadflag = 0;
    const int32_t r = ZDUtils::LoadZddFile(path);
    if (r != 0 && r != -1)
        std::abort();
    if (r != 0) {
        if (loadflag)
            std::abort();
        return 0;
    }
    if (cchanum < 1 || cchanum > MAX_LOAD_CHANNELS || stopms == 0)
        std::abort();
    std::vector<double> values(64);
    for (int c = 1; c <= cchanum; ++c)
        if (ZDUtils::LoadZDDChan(c, 0, values.data(), uint32_t(values.size())) != 0)
            std::abort();
    uint32_t a = 0, b = 0;
    GetInterval(&a, &b, 0);
    ZDUtils::DoNotesChannelMath();
    if (_wrvfilinfo() != 0)
        std::abort();
    if (ZDUtils::LoadZddFile(path) != 0)
        std::abort();
    return 0;
}
