/*
 * Drives an FTDI chip over libftdi in two separate ways: as eight bit-bang pins, and as an EEPROM
 * whose identity is printed or rewritten. The pin side keeps one long-lived context in pins, which
 * bitbang opens and uses and close_ftdi releases, so an open command has to come before a pin
 * command. The EEPROM side opens a context of its own for each call and releases it on return.
 * Failures come back as codes, while pin values go to buffers and the identity text to cPrint.
 */
#include "recorder/ftdi.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"

#include <libftdi1/ftdi.h>

#include <memory>

namespace {

// The identifiers of the recorder family's bit-bang chip.
constexpr int BITBANG_VENDOR = 0x1000;
constexpr int BITBANG_PRODUCT = 0x1000;
// ftdi_usb_open's "unable to claim device": the device is there and usable for bit-bang writes.
constexpr int FTDI_NOT_CLAIMED = -5;

ftdi_context *pins = nullptr; // the chip in bit-bang mode, while open

struct ContextDeleter {
    void operator()(ftdi_context *c) const
    {
        ftdi_usb_close(c);
        ftdi_free(c);
    }
};
using Context = std::unique_ptr<ftdi_context, ContextDeleter>;

// The chip with these identifiers with its EEPROM read and decoded, or none.
Context open_with_eeprom(uint16_t vendor, uint16_t product)
{
    ftdi_context *c = ftdi_new();
    if (!c)
        return nullptr;
    if (ftdi_usb_open(c, vendor, product) < 0) {
        ftdi_free(c);
        return nullptr;
    }
    // The guard takes over only now, because its deleter closes the USB device: the failures above
    // free the context by hand. From here on a failed read or decode closes and frees on return.
    Context ctx(c);
    if (ftdi_read_eeprom(c) < 0 || ftdi_eeprom_decode(c, 0) < 0)
        return nullptr;
    return ctx;
}

} // namespace

int32_t bitbang(uint16_t command)
{
    // The flags are tested from 0x100 upwards and the first one set wins: 0x300 opens the chip and
    // does not close it.
    if (command & 0x100) {
        if (pins)
            return 0;
        ftdi_context *c = ftdi_new();
        if (!c)
            return 1;
        const int r = ftdi_usb_open(c, BITBANG_VENDOR, BITBANG_PRODUCT);
        if (r < 0 && r != FTDI_NOT_CLAIMED) {
            ftdi_free(c);
            return 1;
        }
        ftdi_set_bitmode(c, 0xFF, BITMODE_BITBANG);
        ftdi_write_data_set_chunksize(c, 1);
        ftdi_set_latency_timer(c, 1);
        pins = c;
        return 0;
    }
    if (command & 0x200) {
        close_ftdi();
        return 0;
    }
    if (!pins)
        return -1;
    if (command & 0x400) {
        ftdi_set_bitmode(pins, uint8_t(command & 0xFF), BITMODE_BITBANG);
        return 0;
    }
    if (command & 0x800) {
        unsigned char value = 0;
        ftdi_read_pins(pins, &value);
        // The byte is taken as signed: all pins high, 0xFF, is stored as -1, and 0x80 as -128.
        buffers[1] = double(int8_t(value));
        return 0;
    }
    unsigned char value = uint8_t(command & 0xFF);
    return ftdi_write_data(pins, &value, 1) == 1 ? 0 : 1;
}

void close_ftdi()
{
    if (!pins)
        return;
    ftdi_disable_bitbang(pins);
    ftdi_usb_close(pins);
    ftdi_free(pins);
    pins = nullptr;
}

int32_t read_ftdi(uint16_t vendor, uint16_t product)
{
    const Context c = open_with_eeprom(vendor, product);
    if (!c)
        return 1;
    int vid = 0, pid = 0;
    ftdi_get_eeprom_value(c.get(), VENDOR_ID, &vid);
    ftdi_get_eeprom_value(c.get(), PRODUCT_ID, &pid);
    char manufacturer[128] = {}, name[128] = {}, serial[128] = {};
    ftdi_eeprom_get_strings(c.get(), manufacturer, sizeof manufacturer, name, sizeof name, serial, sizeof serial);
    // The three texts go into one arg call, which fills them in a single pass, so a %4 inside the
    // name is not taken for a placeholder.
    const QString text = QStringLiteral("MID: %1\rPID: %2\rName: %3\rManufacturer: %4\rSerial: %5\r")
                             .arg(vid & 0xFFFF, 4, 16, QLatin1Char('0'))
                             .arg(pid & 0xFFFF, 4, 16, QLatin1Char('0'))
                             .arg(QString::fromUtf8(name), QString::fromUtf8(manufacturer), QString::fromUtf8(serial));
    cPrint(text.toUtf8().constData());
    return 0;
}

int32_t write_ftdi(uint16_t vendor, uint16_t product, uint16_t newProduct, const QString &name)
{
    const Context c = open_with_eeprom(vendor, product);
    if (!c)
        return 1;
    if (newProduct && ftdi_set_eeprom_value(c.get(), PRODUCT_ID, newProduct) < 0)
        return 1;
    if (!name.isEmpty()) {
        char manufacturer[128] = {}, oldName[128] = {}, serial[128] = {};
        // The manufacturer and serial are read back so that they can be passed on beside the new
        // name.
        ftdi_eeprom_get_strings(c.get(), manufacturer, sizeof manufacturer, oldName, sizeof oldName, serial,
                                sizeof serial);
        const QByteArray product = name.toUtf8();
        if (ftdi_eeprom_set_strings(c.get(), manufacturer, product.constData(), serial) < 0)
            return 1;
    }
    if (ftdi_eeprom_build(c.get()) < 0 || ftdi_write_eeprom(c.get()) < 0)
        return 1;
    return 0;
}
