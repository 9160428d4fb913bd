// The DFU programmer of AVR32 recorders (USB DFU with the FLIP command set) and its device access: the
// terminal's "ud" requests become an argument list, which is parsed against the target and command
// tables and carried out on the device found through the USB seam. Output goes to the terminal.
#pragma once

#include "recorder/tools/dfu_usb.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace rtools {

// The DFU transfer counter (wValue of every DNLOAD and UPLOAD); never reset.
extern uint16_t transaction;
// The diagnostic level set with "--debug".
extern int debug;

enum DfuCommand {
    CMD_NONE = 0, CMD_ERASE = 1, CMD_FLASH = 2, CMD_FLASH_USER = 3, CMD_FLASH_EEPROM = 4, CMD_CONFIGURE = 5,
    CMD_GET = 6, CMD_GETFUSE = 7, CMD_DUMP = 8, CMD_DUMP_EEPROM = 9, CMD_DUMP_USER = 10, CMD_SETFUSE = 11,
    CMD_START = 12, CMD_VERSION = 13, CMD_RESET = 14
};

struct programmer_arguments {
    int target = -1;  // row of the target table; -1 none
    uint16_t vendor_id = 0;
    uint16_t chip_id = 0;
    int device_type = 0; // 0 8051, 1 AVR, 2 AVR32
    QString device_type_string;
    uint32_t memory_address_top = 0, memory_address_bottom = 0;
    uint32_t flash_address_top = 0, flash_address_bottom = 0;
    uint32_t bootloader_top = 0, bootloader_bottom = 0;
    bool bootloader_at_highmem = false;
    uint32_t flash_page_size = 0;
    bool initial_abort = false;
    bool honor_interfaceclass = false;
    uint32_t eeprom_memory_size = 0, eeprom_page_size = 0;
    int command = CMD_NONE;
    bool quiet = false;
    bool suppressbootloader = false;
    bool suppress_validation = false;
    QString file;
    int name = 0;
    int32_t value = 0;
};

// The argument list of a terminal request (program name, target, then the command text split at every
// blank and CR); empty when the request is too long (more than 127 characters or eight arguments).
QStringList dfu_arguments(const QString &request, int16_t typflg);
int parse_arguments(programmer_arguments &args, const QStringList &argv);
int mainx(const QStringList &argv);
// The terminal's entry: 0 on success, 1 on failure.
int dfuprogrammer(const QString &request);

// A memory image: one entry per address, 0xFFFF where the file has no data; empty on failure.
std::vector<uint16_t> intel_hex_to_buffer(const QString &path, int size, int &usage);

} // namespace rtools
