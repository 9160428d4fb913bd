// The online raw file of online acquisition.
#include "recorder/files/online_raw_file.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "recorder/bigendian.h"
#include "recorder/files/zdd_file.h"

std::unique_ptr<QFile> orfp;
uint8_t rawbuffer[RAW_BUFFER_BYTES];
int rwp = 0;

namespace {

// The first failure to write the open raw file (a full disk), in the system's words; empty while every
// write went through. After a failure the file keeps what was written before it and no more: samples
// appended behind a gap would be read as the wrong times.
QString raw_failure;

void flush_raw_buffer()
{
    if (raw_failure.isEmpty() && orfp->write(reinterpret_cast<const char *>(rawbuffer), rwp) != rwp)
        raw_failure = orfp->errorString();
    rwp = 0;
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
    // Unbuffered: a write that fails reports it at once instead of in a flush nobody checks.
    if (!f->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered))
        return 2;
    if (RawHeader(*f, 0) != 0)
        return 2;
    orfp = std::move(f);
    rwp = 0;
    raw_failure.clear();
    return 0;
}

bool CLoseZDD(QString *failure)
{
    if (!orfp)
        return true;
    flush_raw_buffer();
    orfp->seek(orfp->size());
    const qint64 length = orfp->pos();
    uint8_t field[4];
    put_be32(field, uint32_t(length));
    if ((!orfp->seek(RAW_FILELEN_OFFSET) || orfp->write(reinterpret_cast<const char *>(field), sizeof field) != 4) &&
        raw_failure.isEmpty())
        raw_failure = orfp->errorString();
    const QString path = orfp->fileName();
    orfp->close();
    orfp.reset();
    if (raw_failure.isEmpty())
        return true;
    if (failure)
        *failure = path + QStringLiteral(": ") + raw_failure;
    raw_failure.clear();
    return false;
}

void Set_ZDD_Vers(int16_t vers)
{
    if (!orfp)
        return;
    const qint64 at = orfp->pos();
    uint8_t field[2];
    put_be16(field, uint16_t(vers));
    if ((!orfp->seek(RAW_SWVERS_OFFSET) || orfp->write(reinterpret_cast<const char *>(field), sizeof field) != 2) &&
        raw_failure.isEmpty())
        raw_failure = orfp->errorString();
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
