// Fuzz target of the script compiler: any text either compiles or is reported as a compile error (one
// alert), and nothing it holds makes the compiler crash, hang, read or write outside its buffers.
#include "platform/HeadlessPlatform.h"
#include "tests/support/InstalledHeadless.h"
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    platform::HeadlessPlatform &p = headless();
    p.reset();
    static std::unique_ptr<TCL_EXECUTE> exe = std::make_unique<TCL_EXECUTE>();
    // Include names resolve below an empty folder, so a relative name finds nothing.
    exe->homepath = QDir::tempPath() + QStringLiteral("/kolv-compile-fuzz-empty");
    chain_flag = 0;
    TCL_COMPILER compiler;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const int32_t res = compiler.compile(text, exe.get());
    // A failed compilation always tells the user; a successful one never does.
    if ((res != 0) != (p.alerts.size() == 1))
        std::abort();
    if (res == 0 && prglen > PBUFF_SIZE - 2)
        std::abort();
    return 0;
}
