// The FTDI module (libkolv_ftdi.so, recorder/link/modules/): the chip's bit-bang pins and EEPROM over
// libftdi (and libusb under it), loaded by the first statement that opens the chip. Its calls are those of
// recorder/link/ftdi.h, without the print window and the script variables, which stay with the caller.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace ftdi_module {

struct Identity {
    int vendor = 0, product = 0;
    QString manufacturer, name, serial;
};

class Chip {
public:
    // The command word of BITS (recorder/link/ftdi.h); a pin read (0x800) leaves the pins in pins.
    virtual int32_t bitbang(uint16_t command, int8_t &pins) = 0;
    virtual void close() = 0;
    // The EEPROM identity of the chip with these identifiers; false when it does not open or its EEPROM
    // cannot be read.
    virtual bool identity(uint16_t vendor, uint16_t product, Identity &id) = 0;
    // Rewrites the product id (when not 0) and the product name (when not empty, UTF-8): 0, or 1 on any
    // failure.
    virtual int32_t rewrite(uint16_t vendor, uint16_t product, uint16_t newProduct, const QByteArray &name) = 0;

protected:
    ~Chip() = default;
};

} // namespace ftdi_module
