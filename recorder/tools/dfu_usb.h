// The USB seam of the DFU programmer: the few USB operations the DFU device access needs, so the
// programmer runs on libusb-1.0 in the workbench and on a scripted device in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rtools {

struct UsbAltSetting {
    int interfaceNumber = 0;
    int interfaceClass = 0;
    int interfaceSubClass = 0;
};

struct UsbDeviceEntry {
    uint16_t vendor = 0;
    uint16_t product = 0;
    // Per configuration: the alternate settings of its first interface.
    std::vector<std::vector<UsbAltSetting>> configurations;
};

class UsbBackend {
public:
    virtual ~UsbBackend() = default;
    // Scans the busses; 0 or a negative code (the list is then empty).
    virtual int scan() = 0;
    // The devices found by the last scan, in the library's order.
    virtual std::vector<UsbDeviceEntry> devices() = 0;
    // Works on one device of the last scan at a time.
    virtual bool open(size_t index) = 0;
    virtual bool setConfiguration(int configuration) = 0;
    virtual bool claimInterface(int interfaceNumber) = 0;
    virtual bool releaseInterface(int interfaceNumber) = 0;
    virtual bool close() = 0;
    virtual bool reset() = 0;
    // A control transfer on the open device: bytes moved, or a negative code.
    virtual int control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t *data,
                        uint16_t length, unsigned timeoutMs) = 0;
};

// libusb-1.0.
UsbBackend &libusbBackend();
// The backend the DFU programmer uses; nullptr restores libusb-1.0.
void set_usb_backend(UsbBackend *backend);
UsbBackend &usbBackend();

} // namespace rtools
