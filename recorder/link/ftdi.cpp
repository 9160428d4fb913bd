// The FTDI chip through the FTDI module (recorder/link/ftdi_module.h), loaded by the first statement that opens
// the chip or reads or writes its EEPROM; a pin command before that finds the chip closed.
#include "recorder/link/ftdi.h"

#include "recorder/link/ftdi_module.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "platform/module.h"

namespace {

ftdi_module::Chip *chip()
{
    return module::get<ftdi_module::Chip>("ftdi");
}

} // namespace

int32_t bitbang(uint16_t command)
{
    const bool opens = command & 0x100;
    ftdi_module::Chip *c = opens ? chip() : module::if_loaded<ftdi_module::Chip>("ftdi");
    if (!c)
        return opens ? 1 : (command & 0x200) ? 0 : -1;
    int8_t pins = 0;
    const int32_t r = c->bitbang(command, pins);
    if (r == 0 && !opens && !(command & 0x200) && !(command & 0x400) && (command & 0x800))
        buffers[1] = double(pins);
    return r;
}

void close_ftdi()
{
    if (auto *c = module::if_loaded<ftdi_module::Chip>("ftdi"))
        c->close();
}

int32_t read_ftdi(uint16_t vendor, uint16_t product)
{
    ftdi_module::Identity id;
    ftdi_module::Chip *c = chip();
    if (!c || !c->identity(vendor, product, id))
        return 1;
    const QString text = QStringLiteral("MID: %1\rPID: %2\rName: %3\rManufacturer: %4\rSerial: %5\r")
                             .arg(id.vendor & 0xFFFF, 4, 16, QLatin1Char('0'))
                             .arg(id.product & 0xFFFF, 4, 16, QLatin1Char('0'))
                             .arg(id.name, id.manufacturer, id.serial);
    cPrint(text.toUtf8().constData());
    return 0;
}

int32_t write_ftdi(uint16_t vendor, uint16_t product, uint16_t newProduct, const QString &name)
{
    ftdi_module::Chip *c = chip();
    return c ? c->rewrite(vendor, product, newProduct, name.toUtf8()) : 1;
}
