// Fuzz target of the converters' readers of outside files: the WAV reader, the CNT import and the
// reorganisation of raw card images. The input's first byte chooses the reader; the rest is the file.
// Nothing may crash, hang, allocate beyond the file's size or read or write outside its buffers.
#include "engine/TCL_structs.h"
#include "engine/arrays.h"
#include "recorder/files/converters.h"
#include "recorder/files/reorg.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <unistd.h>

namespace {

// The folder every input is written to; removed when the fuzzer ends.
struct FuzzDir {
    QString path = QDir::tempPath() + QStringLiteral("/kolv-converter-fuzz-%1").arg(::getpid());
    FuzzDir() { QDir().mkpath(path); }
    ~FuzzDir() { QDir(path).removeRecursively(); }
};

const QString &fuzz_dir()
{
    static const FuzzDir dir;
    return dir.path;
}

void write_file(const QString &path, const uint8_t *data, size_t size)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(reinterpret_cast<const char *>(data), qint64(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QString dir = fuzz_dir();
    switch (data[0] % 3) {
    case 0: {
        const QString in = dir + "/in.wav";
        write_file(in, data + 1, size - 1);
        if (ZDUtils::read_wav(in, 1, 2) == 0)
            ZDUtils::write_wav(dir + "/out.wav", 1, 2);
        release_all_arrays();
        break;
    }
    case 1: {
        const QString in = dir + "/in.cnt";
        write_file(in, data + 1, size - 1);
        ZDUtils::CNT2ZDD(in, dir + "/out.zdd", 0);
        QFile::remove(dir + "/out.zdd");
        break;
    }
    default: {
        const QString in = dir + "/card.raw";
        write_file(in, data + 1, size - 1);
        reorg(in);
        QFile::remove(dir + "/card.zdd");
        break;
    }
    }
    return 0;
}
