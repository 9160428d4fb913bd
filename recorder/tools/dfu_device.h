// DFU device access: the DFU 1.0 class requests and Atmel's FLIP commands on top of them, over the USB
// seam (dfu_usb.h). Failures are returned as small negative codes; nothing is printed here.
#pragma once

#include "recorder/tools/dfu_usb.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rtools {

enum DfuState {
    appIDLE = 0, appDETACH = 1, dfuIDLE = 2, dfuDNLOAD_SYNC = 3, dfuDNBUSY = 4, dfuDNLOAD_IDLE = 5,
    dfuMANIFEST_SYNC = 6, dfuMANIFEST = 7, dfuMANIFEST_WAIT_RESET = 8, dfuUPLOAD_IDLE = 9, dfuERROR = 10
};
constexpr uint8_t DFU_STATUS_OK = 0;
constexpr uint8_t DFU_STATUS_ERROR_UNKNOWN = 14;

struct dfu_device_t {
    bool handle = false;
    int interface = 0;
    int type = 0; // 0 8051, 1 AVR, 2 AVR32
};

struct dfu_status_t {
    uint8_t bStatus = 0;
    uint32_t bwPollTimeout = 0;
    uint8_t bState = 0;
    uint8_t iString = 0;
};

struct atmel_device_info_t {
    int16_t bootloaderVersion = 0, bootID1 = 0, bootID2 = 0, bsb = 0, sbv = 0, ssb = 0, eb = 0,
            manufacturerCode = 0, familyCode = 0, productName = 0, productRevision = 0, hsb = 0;
};

struct atmel_avr32_fuses_t {
    int32_t lock = 0, epfl = 0, bootprot = 0, bodlevel = 0, bodhyst = 0, boden = 0, isp_bod_en = 0,
            isp_io_cond_en = 0, isp_force = 0;
};

int dfu_detach(dfu_device_t &d, int timeout);
int dfu_download(dfu_device_t &d, int length, const uint8_t *data);
int dfu_upload(dfu_device_t &d, int length, uint8_t *data);
int dfu_get_status(dfu_device_t &d, dfu_status_t &status);
int dfu_clear_status(dfu_device_t &d);
int dfu_abort(dfu_device_t &d);

// Finds, opens and brings to dfuIDLE the first device with the ids; false when there is none.
bool dfu_device_init(uint16_t vendor, uint16_t product, dfu_device_t &d, bool initialAbort, bool honorClass);
// Releases the interface and closes the device: 0, -1 release failed, -2 close failed.
int dfu_device_close(dfu_device_t &d);

int atmel_erase_flash(dfu_device_t &d, int mode);
int atmel_blank_check(dfu_device_t &d, uint32_t start, uint32_t end);
int atmel_flash(dfu_device_t &d, const uint16_t *image, uint32_t start, uint32_t end, uint32_t pageSize, bool eeprom);
int atmel_read_flash(dfu_device_t &d, uint32_t start, uint32_t end, uint8_t *buffer, size_t bufferLength, bool eeprom,
                     bool user);
int atmel_read_config(dfu_device_t &d, atmel_device_info_t &info);
int atmel_read_fuses(dfu_device_t &d, atmel_avr32_fuses_t &fuses);
int atmel_start_app(dfu_device_t &d);

} // namespace rtools
