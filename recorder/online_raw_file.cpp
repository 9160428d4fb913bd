// The online raw file of online acquisition.
#include "recorder/online_raw_file.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "recorder/bigendian.h"
#include "recorder/zdd_file.h"

// Collects the words of an online run in memory and writes them to the raw file a buffer at a
// time. CreateZDD first closes any earlier file and sets orfp only once the new header is written;
// raw_append then fills rawbuffer up to rwp, and CLoseZDD writes the remainder and the final
// length. While orfp is empty, the other calls do nothing.
std::unique_ptr<QFile> orfp;
uint8_t rawbuffer[RAW_BUFFER_BYTES];
int rwp = 0;

namespace {

bool flush_raw_buffer()
{
    const bool ok = orfp->write(reinterpret_cast<const char *>(rawbuffer), rwp) == rwp;
    // Reset even after a short write, so that raw_append cannot run past the buffer.
    rwp = 0;
    return ok;
}

} // namespace

int32_t CreateZDD(TCL_EXECUTE &ex)
{
    CLoseZDD();
    const QString folder = ex.globalzdath;
    if (folder.isEmpty())
        return 1;
    const QString name = folder.endsWith(QLatin1String(".zdd")) ? folder
                                                                 : QStringLiteral("%1/%2.zdd").arg(folder, userinfo.userid);
    auto f = std::make_unique<QFile>(ex.ConstructPath(name));
    if (!f->open(QIODevice::ReadWrite | QIODevice::Truncate))
        return 2;
    if (RawHeader(*f, 0) != 0)
        return 2;
    orfp = std::move(f);
    rwp = 0;
    return 0;
}

void CLoseZDD()
{
    if (!orfp)
        return;
    flush_raw_buffer();
    // The length is taken after the flush, so it includes the last partial buffer.
    orfp->seek(orfp->size());
    const qint64 length = orfp->pos();
    uint8_t field[4];
    put_be32(field, uint32_t(length));
    if (orfp->seek(RAW_FILELEN_OFFSET))
        orfp->write(reinterpret_cast<const char *>(field), sizeof field);
    orfp->close();
    orfp.reset();
}

void Set_ZDD_Vers(int16_t vers)
{
    if (!orfp)
        return;
    const qint64 at = orfp->pos();
    uint8_t field[2];
    put_be16(field, uint16_t(vers));
    if (orfp->seek(RAW_SWVERS_OFFSET))
        orfp->write(reinterpret_cast<const char *>(field), sizeof field);
    // Appended words go to the current position, which must therefore be restored after the header
    // is patched.
    orfp->seek(at);
}

void raw_append(uint16_t word)
{
    if (!orfp)
        return;
    put_be16(rawbuffer + rwp, word);
    rwp += 2;
    if (rwp >= RAW_BUFFER_BYTES)
        flush_raw_buffer();
}
