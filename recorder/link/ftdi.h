// The FTDI chip's bit-bang pins and its EEPROM, over libftdi. The chip is opened by its USB identifiers;
// no device is needed to build or to test the failure paths.
#pragma once

#include <QString>

#include <cstdint>

// The command word of the BITS statement: 0x100 opens the chip in bit-bang mode (all eight pins
// outputs), 0x200 closes it, 0x400 sets the pin directions from the low byte, 0x800 reads the pins into
// numeric variable 2 (signed byte), anything else writes the low byte to the pins. 0 on success; 1 when the
// chip does not open or a write fails; -1 for a pin command while it is closed.
int32_t bitbang(uint16_t command);
// Prints the chip's EEPROM identity to the print window (MID, PID, Name, Manufacturer, Serial); 1 when the
// chip does not open or its EEPROM cannot be read.
int32_t read_ftdi(uint16_t vendor, uint16_t product);
// Rewrites the EEPROM's product id (when newProduct is not 0) and product name (when not empty); 1 on any
// failure.
int32_t write_ftdi(uint16_t vendor, uint16_t product, uint16_t newProduct, const QString &name);
// Closes the chip if it is open (end of the process, tests).
void close_ftdi();
