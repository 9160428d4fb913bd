// Fuzz target of the .xls reader. An input that begins like a compound file is read as a whole file;
// any other input is taken as the workbook stream alone and wrapped into a compound file first, so that
// the mutations reach the BIFF8 records. Any input either loads or fails with a reason; nothing may crash, hang or touch
// memory outside its buffers. A workbook that loads is written out and must load again with the same
// sheets and cells.
#include "engine/xls/compound_file.h"
#include "engine/xls/workbook.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool same_cells(const XlsSheet &a, const XlsSheet &b)
{
    for (int r = 0; r < a.rows(); ++r)
        for (int c = 0; c < a.cols(); ++c) {
            const XlsCell *x = a.find(r, c);
            const XlsCell *y = b.find(r, c);
            const bool xe = !x || x->isEmpty(), ye = !y || y->isEmpty();
            if (xe || ye) {
                if (xe != ye)
                    return false;
                continue;
            }
            if (x->isNumber()) {
                const double u = x->number(), v = y->number();
                if (!y->isNumber() || std::memcmp(&u, &v, sizeof u) != 0)
                    return false;
            } else if (x->isNarrow() ? !y->isNarrow() || *x->narrow() != *y->narrow()
                                     : !y->isWide() || *x->wide() != *y->wide()) {
                return false;
            }
        }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> file;
    if (size >= 4 && std::memcmp(data, "\xD0\xCF\x11\xE0", 4) == 0)
        file.assign(data, data + size);
    else
        file = cfb::write_file({{u"Workbook", std::vector<uint8_t>(data, data + size)}});
    XlsWorkbook book;
    std::string error;
    if (!book.parse(file.data(), file.size(), error)) {
        if (error.empty())
            std::abort(); // a failure always says why
        return 0;
    }
    if (book.sheetCount() == 0)
        return 0;
    const std::vector<uint8_t> again = book.serialize();
    XlsWorkbook back;
    if (!back.parse(again.data(), again.size(), error) || back.sheetCount() != book.sheetCount())
        std::abort();
    for (int i = 0; i < book.sheetCount(); ++i)
        if (back.sheet(i)->wideName() != book.sheet(i)->wideName() || !same_cells(*book.sheet(i), *back.sheet(i)))
            std::abort();
    return 0;
}
