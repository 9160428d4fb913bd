// The module of the FTDI chip: libftdi.
#include "recorder/link/ftdi_module.h"

#include "platform/module_entry.h"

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
    Context ctx(c);
    // The read fetches the raw bytes and the decode turns them into the fields that the get and
    // set calls work on, so both must succeed before the context is handed out.
    if (ftdi_read_eeprom(c) < 0 || ftdi_eeprom_decode(c, 0) < 0)
        return nullptr;
    return ctx;
}

void close_ftdi()
{
    if (!pins)
        return;
    ftdi_disable_bitbang(pins);
    ftdi_usb_close(pins);
    ftdi_free(pins);
    // Cleared so that a second close does nothing, a later pin command gives -1 and the next open
    // command makes a new context.
    pins = nullptr;
}

// The order of the flag tests matters to the caller too: recorder/link/ftdi.cpp stores the pins in
// the script's variable only for 0x800 without 0x100, 0x200 or 0x400, and read is set on that path
// alone.
int32_t bitbang(uint16_t command, int8_t &read)
{
    if (command & 0x100) {
        // A repeated open succeeds without touching the chip, so pin directions set by 0x400 stay.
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
        // One direction bit per pin, 1 for output: 0x40F makes the low four pins outputs and the
        // high four inputs.
        ftdi_set_bitmode(pins, uint8_t(command & 0xFF), BITMODE_BITBANG);
        return 0;
    }
    if (command & 0x800) {
        unsigned char value = 0;
        ftdi_read_pins(pins, &value);
        read = int8_t(value);
        return 0;
    }
    unsigned char value = uint8_t(command & 0xFF);
    // ftdi_write_data returns the number of bytes written, so exactly 1 is success.
    return ftdi_write_data(pins, &value, 1) == 1 ? 0 : 1;
}

bool read_identity(uint16_t vendor, uint16_t product, ftdi_module::Identity &id)
{
    const Context c = open_with_eeprom(vendor, product);
    if (!c)
        return false;
    ftdi_get_eeprom_value(c.get(), VENDOR_ID, &id.vendor);
    ftdi_get_eeprom_value(c.get(), PRODUCT_ID, &id.product);
    char manufacturer[128] = {}, name[128] = {}, serial[128] = {};
    ftdi_eeprom_get_strings(c.get(), manufacturer, sizeof manufacturer, name, sizeof name, serial, sizeof serial);
    id.manufacturer = QString::fromUtf8(manufacturer);
    id.name = QString::fromUtf8(name);
    id.serial = QString::fromUtf8(serial);
    return true;
}

int32_t write_ftdi(uint16_t vendor, uint16_t product, uint16_t newProduct, const QByteArray &product_name)
{
    const Context c = open_with_eeprom(vendor, product);
    if (!c)
        return 1;
    if (newProduct && ftdi_set_eeprom_value(c.get(), PRODUCT_ID, newProduct) < 0)
        return 1;
    if (!product_name.isEmpty()) {
        char manufacturer[128] = {}, oldName[128] = {}, serial[128] = {};
        ftdi_eeprom_get_strings(c.get(), manufacturer, sizeof manufacturer, oldName, sizeof oldName, serial,
                                sizeof serial);
        if (ftdi_eeprom_set_strings(c.get(), manufacturer, product_name.constData(), serial) < 0)
            return 1;
    }
    // The build turns the decoded fields, changed or not, back into the image that the write
    // sends, so it has to come first. With newProduct 0 and an empty name the image is still built
    // and written.
    if (ftdi_eeprom_build(c.get()) < 0 || ftdi_write_eeprom(c.get()) < 0)
        return 1;
    return 0;
}

class Chip final : public ftdi_module::Chip {
public:
    // The :: is needed: a plain bitbang would find this member and call itself without end. The
    // pins parameter is the caller's byte and hides the context of the same name.
    int32_t bitbang(uint16_t command, int8_t &pins) override { return ::bitbang(command, pins); }
    void close() override { close_ftdi(); }
    bool identity(uint16_t vendor, uint16_t product, ftdi_module::Identity &id) override
    {
        return read_identity(vendor, product, id);
    }
    int32_t rewrite(uint16_t vendor, uint16_t product, uint16_t newProduct, const QByteArray &name) override
    {
        return write_ftdi(vendor, product, newProduct, name);
    }
};

// It has no fields of its own: the open chip is held in the file's pins, which bitbang and close
// share.
Chip chip;

} // namespace

KOLV_MODULE_ENTRY(ftdi, ftdi_module::Chip, chip)
