// Fuzz target of the service terminal's line input: each input is typed line by line behind the prompt
// of a terminal whose recorder never answers, in command mode and, after ".", in direct mode. No line
// makes the interpreter crash, hang or write outside its default path. The DFU programmer's and the USB
// list's lines ("ud", "ul") reach the host's USB bus and are skipped, as are inputs that name another
// folder.
#include "terminal_fuzz_rig.h"
#include "tests/support/InstalledHeadless.h"

#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    headless();
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (text.contains(u'/') || text.contains(u'\\'))
        return 0;
    TerminalRig rig(dir.path());
    for (const QString &line : text.split(u'\n')) {
        const QString command = line.trimmed();
        if (command.startsWith(QLatin1String("ud")) || command.startsWith(QLatin1String("ul")))
            continue;
        if (rig.term.mode() == 0)
            rig.term.finishLine(QStringLiteral("C: ") + line);
        else
            rig.term.typeDirect(line + u'\n');
        for (int tick = 0; tick < 3; ++tick)
            rig.term.receiveTick();
    }
    rig.term.shutDown();
    return 0;
}
