// Fuzz target of the DEF definition reader: any text loads into the definition tables without reading
// outside the text or the tables. The writer's text of what was read must read back to itself after one
// pass (the first pass may still normalise names, units and odd identity lines).
#include "recorder/files/def_file.h"

#include <QByteArray>
#include <QDateTime>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reset_recorder_state();
    // An exact-size copy: a read past the text's end shows as a sanitizer report.
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    load_def_text(text);
    if (tadds.CNUM > NUM_CHANNELS || onl_onchans != tadds.CNUM)
        std::abort();
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5));
    load_def_text(def_text("fuzz.def", when));
    const QByteArray second = def_text("fuzz.def", when);
    load_def_text(second);
    if (def_text("fuzz.def", when) != second)
        std::abort();
    return 0;
}
