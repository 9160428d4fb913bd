// Fuzz target of the SPIL compiler, the program container and the SPIL machine: each input is a source
// that is compiled against a small definition; what it produced is put into slot 0 of a container through
// the loader spilc --load uses, the container is loaded back, and the slot's program runs for a handful
// of samples on the first channel, as spilc --run does. Nothing the source holds makes the compiler, the
// loader or the machine crash, hang or touch memory outside its tables. The files a source names stay in
// the target's own folder: inputs that name other folders, upload or switch ports are skipped.
#include "tests/support/InstalledHeadless.h"
#include "recorder/files/def_file.h"
#include "recorder/spil/spil_compiler.h"
#include "recorder/spil/spil_container.h"
#include "recorder/spil/spil_machine.h"
#include "recorder/topt_zd.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

// Three channels: EKG, ACCX (storage divider 4, offset 5), ACCY.
const QByteArray DEF_TEXT = "SA\rV: 0301-56-07\rN: test\rR: $0300\rF: $00 $10\rE: $0001 $0002\rT: $0003 $0004\r"
                            "C01 EKG    mV   $95 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\r"
                            "C02 ACCX   mV   $95 $01 $02 $00 $04 $00 $0001 $0005 $0001 $0000\r"
                            "C03 ACCY   mV   $95 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\rSE\r";

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    static const bool written = [] {
        QFile f(dir.filePath(QStringLiteral("test.def")));
        return f.open(QIODevice::WriteOnly) && f.write(DEF_TEXT) == DEF_TEXT.size();
    }();
    if (!dir.isValid() || !written)
        std::abort();
    return dir;
}

void store_nothing(CHANPAR &) {}

bool skipped(const QByteArray &source)
{
    return source.contains('/') || source.contains('\\') || source.contains("RTDLD") || source.contains("USEPORT");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    headless();
    const QByteArray source(reinterpret_cast<const char *>(data), qsizetype(size));
    if (skipped(source))
        return 0;
    QTemporaryDir &dir = folder();
    reset_recorder_state();
    spil::reset_machine();

    spil::SPL_COMPILER compiler;
    compiler.fileurl = dir.filePath(QStringLiteral("fuzz.spl"));
    compiler.compile(QString::fromLatin1(source));
    const QByteArray code = compiler.code();

    const QString program = dir.filePath(QStringLiteral("fuzz.bin"));
    const QString container = dir.filePath(QStringLiteral("klspils.bin"));
    {
        QFile f(program);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(code) != code.size())
            std::abort();
    }
    QFile::remove(container);
    if (spil::LoadSpil(program, 0, container) != 0 || !spil::load_container(container))
        return 0;
    if (ZDUtils::LoadDef(dir.filePath(QStringLiteral("test.def")), 0) != 0)
        std::abort();

    // The first channel as the online reset leaves it, with a pool block as its memory.
    static int16_t pool[8192 / 2];
    CHANPAR &cp = olpars[0];
    cp.CURR_NUM = 0;
    cp.CHN_BUFF = pool;
    cp.CHN_LACCU1 = 0;
    cp.CHN_LACCU2 = 0;
    spil::ini_urts_glob();
    spil::ini_urts(int(sizeof pool), cp, 0, 0);
    cp.CHN_STOCNT = 1;
    cp.CHN_SCNCNT = 1;
    cp.CHN_SMPCNT = 0;
    cp.CHN_RESULT = 0;
    spil::set_sample_store(store_nothing);
    for (const int v : {0, 1, -1, 32767, -32768, 5, 1000, 7})
        spil::smp_uspil1(uint16_t(v), cp);
    cp.CHN_BUFF = nullptr;
    return 0;
}
