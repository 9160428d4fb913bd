// The print window, panels, display character set and S-record upload of the SPIL compiler.
#include "recorder/spil/spil_format.h"
#include "recorder/spil/spil_listing.h"

#include "engine/script_file.h"
#include "engine/timebase.h"
#include "platform/Platform.h"
#include "platform/ports/ports.h"
#include "recorder/link/protocol.h"
#include "recorder/link/utils.h"

#include <QFile>

#include <algorithm>

extern int64_t lastprint;

namespace spil {

void Print(const QString &text)
{
    platform::Platform &p = platform::current();
    if (!p.printWindowUp())
        p.printAppend(QString(), false);
    QString t = text;
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const double now = GetMs();
    const bool scroll = now - double(lastprint) > 500;
    if (scroll)
        lastprint = int64_t(now);
    p.printAppend(t, scroll);
}

QString SelectFile(const QString &message)
{
    platform::FilePanel panel;
    panel.kind = platform::FilePanel::Kind::OpenFile;
    panel.button = QStringLiteral("Select");
    panel.message = message;
    return platform::current().filePanel(panel);
}

QString wSelectFile(const QString &message, const QString &fname)
{
    platform::FilePanel panel;
    panel.kind = platform::FilePanel::Kind::Save;
    panel.button = QStringLiteral("Save");
    panel.message = message;
    panel.proposedName = fname;
    return platform::current().filePanel(panel);
}

uint8_t cnvchar(uint8_t c)
{
    switch (c) {
    case 128: return 142; // Ä
    case 133: return 153; // Ö
    case 134: return 154; // Ü
    case 138: return 132; // ä
    case 154: return 148; // ö
    case 159: return 129; // ü
    case 167: return 115; // ß
    default: return c;
    }
}

QByteArray _spezscpy(const QByteArray &text)
{
    QByteArray out = text;
    for (char &c : out)
        c = char(cnvchar(uint8_t(c)));
    return out;
}

QByteArray srecord_header()
{
    return QByteArrayLiteral("S0030000FC\r");
}

QByteArray srecord_data(uint32_t address, const uint8_t *data, int count)
{
    // The recorder checks the low byte of the sum of the data bytes alone, not the standard check sum.
    QByteArray line = QByteArray("S3") + bformat("%02X%08X", unsigned(count + 5), unsigned(address));
    unsigned sum = 0;
    for (int i = 0; i < count; ++i) {
        line += bformat("%02X", unsigned(data[i]));
        sum += data[i];
    }
    line += bformat("%02X\r", sum & 0xFFu);
    return line;
}

QByteArray srecord_end()
{
    return QByteArrayLiteral("S70500000000FA\r");
}

QByteArray srecord_slot(int slot, int length)
{
    // The recorder reads slot 0 from the line "01, length 0"; it relies on that form.
    if (slot == 0)
        return bformat("H $%.2x $%.4x\r", 1u, 0u);
    return bformat("H $%.2x $%.4x\r", unsigned(slot), unsigned(length));
}

int32_t SendSpil(const QString &path, int slot)
{
    // A file that cannot be read or a slot the recorder does not have sends nothing at all: an empty
    // program would wipe the slot.
    if (slot < 0 || slot > 3)
        return -1;
    QFile f;
    if (!open_script_file(f, path, MAX_STREAMED_FILE_BYTES))
        return -1;
    const QByteArray data = f.read(UPLOAD_MAX);
    f.close();
    Utils::refreshSerialList();
    const int32_t rc = Utils::checkpad(1);
    if (rc != 0) {
        Utils::ZDError(rc);
        return -1;
    }
    swrite1(srecord_header());
    uint32_t address = 0x5000;
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
    for (int at = 0; at < data.size(); at += 32) {
        const int n = std::min<int>(32, int(data.size()) - at);
        swrite1(srecord_data(address, bytes + at, n));
        // A stop between the records ends the upload before its end and slot records: the recorder
        // keeps the program it had in the slot.
        if (recorder_wait_ms(100)) {
            sclose1();
            return -1;
        }
        address += uint32_t(n);
    }
    swrite1(srecord_end());
    swrite1(srecord_slot(slot, int(data.size())));
    recorder_wait_ms(1000);
    sclose1();
    return 0;
}

} // namespace spil
