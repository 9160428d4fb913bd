// Fuzz target of the Intel HEX reader and the firmware image builder: each input is a HEX file in the
// terminal's default path. The reader stores only inside the buffer it is given and marks only what a
// data record covered; the builder ("ef") either writes a whole image or none, and never another file.
#include "terminal_fuzz_rig.h"
#include "tests/support/InstalledHeadless.h"
#include "recorder/tools/firmware.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class FixedRandom : public rtools::RandomSource {
public:
    void fill(uint8_t *data, size_t length) override { std::memset(data, 0x5A, length); }
};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    static const bool keys = [] {
        const QByteArray text = "SNUM: 0a0b0c0d\r\nKEY1: 00112233445566778899AABBCCDDEEFF\r\n"
                                "KEY2: ffffffffffffffffffffffffffffffff\r\n";
        QFile f(dir.filePath(QStringLiteral("keys.txt")));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() &&
               f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }();
    check(dir.isValid() && keys);
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    headless();
    static FixedRandom random;
    rtools::set_random_source(&random);
    QTemporaryDir &dir = folder();
    {
        QFile f(dir.filePath(QStringLiteral("in.hex")));
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
              f.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
    }
    QFile::remove(dir.filePath(QStringLiteral("in.bin")));
    TerminalRig rig(dir.path());

    // The reader into a small window of the address space, with a guard byte on either side.
    constexpr uint32_t start = 0x100, length = 0x400;
    std::vector<uint8_t> buffer(length + 2, 0xEE), covered(length + 2, 0);
    const rtools::HexRead r =
        rtools::ReadHex(rig.term, QStringLiteral("in.hex"), buffer.data() + 1, start, length, covered.data() + 1);
    check(buffer.front() == 0xEE && buffer.back() == 0xEE && covered.front() == 0 && covered.back() == 0);
    check(r.errors >= 0);

    // The builder: a whole image of whole blocks, or no file at all.
    int errors = 0;
    const int built = rtools::encryptmain(rig.term, QStringLiteral("in.hex"), &errors);
    const QFileInfo image(dir.filePath(QStringLiteral("in.bin")));
    check(built == 0 ? image.exists() && image.size() >= 1024 && image.size() % 512 == 0 : !image.exists());
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : left)
        check(name == QLatin1String("keys.txt") || name == QLatin1String("in.hex") || name == QLatin1String("in.bin"));
    rtools::set_random_source(nullptr);
    return 0;
}
