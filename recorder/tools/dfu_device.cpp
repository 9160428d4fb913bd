// The DFU class requests, the search for the device and the FLIP memory operations.
#include "recorder/tools/dfu_device.h"

#include "recorder/tools/dfu_programmer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace rtools {

// Drives a USB device in DFU mode through usbBackend(): it finds and claims the device, brings it
// to dfuIDLE, then erases, checks, writes, reads or starts its memory. The memory operations are
// short command messages sent with dfu_download; results come back through dfu_upload or
// dfu_get_status. dfu_device_init must succeed first, since requests without d.handle are refused,
// and dfu_device_close ends the session. Memory beyond 64 KB is reached by selecting a page before
// sending 16-bit addresses. This counter numbers downloads and uploads in one shared sequence and
// wraps from 65535 to 0.
uint16_t transaction = 0;

namespace {

constexpr unsigned DFU_TIMEOUT_MS = 10000;
constexpr uint8_t OUT = 0x21;
constexpr uint8_t IN = 0xA1;
enum { DETACH = 0, DNLOAD = 1, UPLOAD = 2, GETSTATUS = 3, CLRSTATUS = 4, ABORT = 6 };
// Limits the data bytes of one block; the header and suffix that flash_block adds come on top.
constexpr int MAX_TRANSFER = 1024;
// A GETSTATUS that keeps failing while the device is brought to dfuIDLE is retried this often.
constexpr int STATUS_RETRIES = 8;
// Counts successful status reads for one opened device; failed reads are limited separately by
// STATUS_RETRIES.
constexpr int IDLE_ROUNDS = 4;
// The fourth reset ends the search, so at most three rescans follow the first scan.
constexpr int MAX_RESETS = 4;

// Returns the backend's byte count or negative code. The value field carries the block number for
// transfers and the timeout for DETACH.
int control(dfu_device_t &d, uint8_t type, uint8_t request, uint16_t value, uint8_t *data, uint16_t length)
{
    if (!d.handle)
        return -1;
    return usbBackend().control(type, request, value, uint16_t(d.interface), data, length, DFU_TIMEOUT_MS);
}

int select_memory_unit(dfu_device_t &d, uint8_t unit)
{
    const uint8_t cmd[4] = {0x06, 0x03, 0x00, unit};
    return dfu_download(d, 4, cmd) == 4 ? 0 : -1;
}

// Type 2 devices take a 16-bit page in a five-byte command; the others take only the low byte, in
// the same form that select_memory_unit sends.
int select_page(dfu_device_t &d, uint16_t page)
{
    if (d.type == 2) {
        const uint8_t cmd[5] = {0x06, 0x03, 0x01, uint8_t(page >> 8), uint8_t(page)};
        return dfu_download(d, 5, cmd) == 5 ? 0 : -1;
    }
    const uint8_t cmd[4] = {0x06, 0x03, 0x00, uint8_t(page)};
    return dfu_download(d, 4, cmd) == 4 ? 0 : -1;
}

// A read-range request and its upload; the bytes read or a negative code.
int read_range(dfu_device_t &d, uint16_t s, uint16_t e, uint8_t *out, bool eeprom)
{
    const uint8_t cmd[6] = {0x03, uint8_t(eeprom ? 0x02 : 0x00), uint8_t(s >> 8), uint8_t(s), uint8_t(e >> 8),
                            uint8_t(e)};
    if (dfu_download(d, 6, cmd) != 6)
        return -1;
    // Both addresses are inclusive, hence the + 1: 0x0400 to 0x07FF asks for 1024 bytes.
    return dfu_upload(d, int(e) - int(s) + 1, out);
}

// A GETSTATUS that succeeded, within attempts: its bStatus, or -3.
int status_of(dfu_device_t &d, int attempts)
{
    for (int i = 0; i < attempts; ++i) {
        dfu_status_t st;
        if (dfu_get_status(d, st) == 0)
            return st.bStatus;
    }
    return -3;
}

// Sends one block as header, data and suffix, then asks for the status, because a complete
// transfer alone does not show that the device accepted the data. Returns the data length, or a
// negative code. The block must lie within one 64 KB page.
int flash_block(dfu_device_t &d, const uint16_t *data, uint16_t s, int length, bool eeprom)
{
    // For type 2 the data starts at the same offset within a 64-byte unit as its target address: s
    // = 1040 gives 1040 % 64 = 16, so the header is 80 bytes. The bytes after the six command
    // bytes stay zero.
    const int header = (d.type == 2) ? 64 + (s % 64) : 32;
    std::vector<uint8_t> msg(size_t(header + length + 16), 0);
    msg[0] = 0x01;
    msg[1] = eeprom ? 0x01 : 0x00;
    msg[2] = uint8_t(s >> 8);
    msg[3] = uint8_t(s);
    const uint16_t e = uint16_t(s + length - 1);
    msg[4] = uint8_t(e >> 8);
    msg[5] = uint8_t(e);
    for (int i = 0; i < length; ++i)
        msg[size_t(header + i)] = uint8_t(data[i] & 0xFF);
    static const uint8_t suffix[16] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x44, 0x46, 0x55,
                                       0x01, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(msg.data() + header + length, suffix, 16);
    const int sent = dfu_download(d, int(msg.size()), msg.data());
    if (sent != int(msg.size())) {
        // A negative result is a failed request, so the error state is cleared before returning; a
        // short count returns without that.
        if (sent < 0)
            dfu_clear_status(d);
        return -2;
    }
    dfu_status_t st;
    if (dfu_get_status(d, st) != 0)
        return -3;
    if (st.bStatus != DFU_STATUS_OK)
        return -4;
    return length;
}

} // namespace

int dfu_detach(dfu_device_t &d, int timeout)
{
    return control(d, OUT, DETACH, uint16_t(timeout), nullptr, 0);
}

// Refused calls return before the counter moves, but a transfer that fails on the bus still uses
// up its number. A zero length is accepted only with a null pointer, the form atmel_start_app
// uses.
int dfu_download(dfu_device_t &d, int length, const uint8_t *data)
{
    if (!d.handle)
        return -1;
    if (length > 0 && !data)
        return -2;
    if (data && length == 0)
        return -3;
    const int r = control(d, OUT, DNLOAD, transaction++, const_cast<uint8_t *>(data), uint16_t(length));
    return r;
}

int dfu_upload(dfu_device_t &d, int length, uint8_t *data)
{
    if (!d.handle)
        return -1;
    if (length <= 0 || !data)
        return -2;
    return control(d, IN, UPLOAD, transaction++, data, uint16_t(length));
}

int dfu_get_status(dfu_device_t &d, dfu_status_t &status)
{
    // Error values are filled in first, so a caller that ignores the return code still sees a
    // failure rather than old data.
    status = dfu_status_t{};
    status.bStatus = DFU_STATUS_ERROR_UNKNOWN;
    status.bState = dfuERROR;
    if (!d.handle)
        return -1;
    uint8_t buf[6] = {};
    const int r = control(d, IN, GETSTATUS, 0, buf, 6);
    if (r == 6) {
        status.bStatus = buf[0];
        // The timeout is three bytes, low byte first: 0x10, 0x27, 0x00 gives 10000.
        status.bwPollTimeout = uint32_t(buf[1]) | uint32_t(buf[2]) << 8 | uint32_t(buf[3]) << 16;
        status.bState = buf[4];
        status.iString = buf[5];
        return 0;
    }
    if (r > 0)
        return -2;
    return r < 0 ? r : 0;
}

int dfu_clear_status(dfu_device_t &d)
{
    return control(d, OUT, CLRSTATUS, 0, nullptr, 0);
}

int dfu_abort(dfu_device_t &d)
{
    return control(d, OUT, ABORT, 0, nullptr, 0);
}

// On success the device is left open, its interface claimed and its state dfuIDLE with status OK.
// The caller sets d.type beforehand; it is kept even on failure.
bool dfu_device_init(uint16_t vendor, uint16_t product, dfu_device_t &d, bool initialAbort, bool honorClass)
{
    UsbBackend &usb = usbBackend();
    usb.scan();
    int resets = 0;
rescan:
    const std::vector<UsbDeviceEntry> list = usb.devices();
    for (size_t i = 0; i < list.size(); ++i) {
        const UsbDeviceEntry &e = list[i];
        if (e.vendor != vendor || e.product != product)
            continue;
        const UsbAltSetting *found = nullptr;
        for (const auto &config : e.configurations) {
            for (const UsbAltSetting &alt : config) {
                // Class 0xFE with subclass 0x01 marks a DFU interface. Without honorClass the
                // first alternate setting found is taken.
                if (!honorClass || (alt.interfaceClass == 0xFE && alt.interfaceSubClass == 0x01)) {
                    found = &alt;
                    break;
                }
            }
            if (found)
                break;
        }
        if (!found)
            continue;
        if (!usb.open(i))
            continue;
        if (!usb.setConfiguration(1) || !usb.claimInterface(found->interfaceNumber)) {
            usb.close();
            continue;
        }
        // Must be set before the loop below, as the requests return -1 without it.
        d.handle = true;
        d.interface = found->interfaceNumber;
        if (initialAbort)
            dfu_abort(d);
        int rounds = 0;
        int failures = 0;
        bool restart = false;
        while (rounds < IDLE_ROUNDS) {
            dfu_status_t st;
            if (dfu_get_status(d, st) != 0) {
                // Failures add up over the whole loop and use no round; the ninth gives this
                // device up.
                if (++failures > STATUS_RETRIES)
                    break;
                dfu_clear_status(d);
                continue;
            }
            switch (st.bState) {
            case appIDLE:
                dfu_detach(d, 1000);
                break;
            case appDETACH:
            case dfuMANIFEST_WAIT_RESET:
                // The device may come back as a new entry after a reset, so the loop is left and
                // the bus scanned again instead of continuing on this handle.
                usb.reset();
                restart = true;
                break;
            case dfuIDLE:
                // An idle device that still reports an error is cleared and asked again in the
                // next round.
                if (st.bStatus == DFU_STATUS_OK)
                    return true;
                dfu_clear_status(d);
                break;
            case dfuERROR:
                dfu_clear_status(d);
                break;
            case dfuDNLOAD_SYNC:
            case dfuDNBUSY:
            case dfuDNLOAD_IDLE:
            case dfuMANIFEST_SYNC:
            case dfuMANIFEST:
            case dfuUPLOAD_IDLE:
                dfu_abort(d);
                break;
            default:
                break;
            }
            if (restart)
                break;
            ++rounds;
        }
        if (restart) {
            d.handle = false;
            usb.close();
            if (++resets >= MAX_RESETS)
                break;
            usb.scan();
            goto rescan;
        }
        usb.releaseInterface(d.interface);
        usb.close();
        d.handle = false;
    }
    d = dfu_device_t{0, 0, d.type};
    d.handle = false;
    return false;
}

// Closing is attempted even when the release fails, and the release error takes precedence in the
// result. The handle is dropped in either case; a second call returns 0.
int dfu_device_close(dfu_device_t &d)
{
    if (!d.handle)
        return 0;
    UsbBackend &usb = usbBackend();
    int r = 0;
    if (!usb.releaseInterface(d.interface))
        r = -1;
    if (!usb.close())
        r = r ? r : -2;
    d.handle = false;
    return r;
}

// The mode is an index into the table, clamped to 0..4, so 7 acts as 4. Returns the device's
// bStatus, or a negative code when the command or the status reads fail.
int atmel_erase_flash(dfu_device_t &d, int mode)
{
    static const uint8_t modes[5] = {0x00, 0x20, 0x40, 0x80, 0xFF};
    const uint8_t cmd[3] = {0x04, 0x00, modes[std::clamp(mode, 0, 4)]};
    if (dfu_download(d, 3, cmd) != 3)
        return -2;
    return status_of(d, 10);
}

int atmel_blank_check(dfu_device_t &d, uint32_t start, uint32_t end)
{
    if (start >= end)
        return -1;
    auto check = [&d](uint16_t s, uint16_t e) {
        const uint8_t cmd[6] = {0x03, 0x01, uint8_t(s >> 8), uint8_t(s), uint8_t(e >> 8), uint8_t(e)};
        return dfu_download(d, 6, cmd) == 6 ? 0 : -2;
    };
    if (end > 0xFFFE) {
        if (d.type == 2 && select_memory_unit(d, 0x00) != 0)
            return -2;
        for (uint32_t page = 0; page * 0x10000 < end; ++page) {
            if (select_page(d, uint16_t(page)) != 0)
                return -2;
            const uint32_t left = std::min<uint32_t>(end - page * 0x10000, 0xFFFF);
            if (check(0, uint16_t(left)) != 0)
                return -2;
        }
    } else if (check(uint16_t(start), uint16_t(end)) != 0) {
        return -2;
    }
    // Sending the command shows only that it arrived; the device's finding is in bStatus.
    return status_of(d, 20);
}

// The image holds one 16-bit entry per address, and a value above 0xFF means nothing is to be
// written there. The end is exclusive. Returns the data bytes written, gaps not counted, so an
// image without data gives 0.
int atmel_flash(dfu_device_t &d, const uint16_t *image, uint32_t start, uint32_t end, uint32_t, bool eeprom)
{
    if (!image || start >= end)
        return -1;
    if (d.type == 2 && select_memory_unit(d, 0x00) != 0)
        return -2;
    if (select_page(d, 0) != 0)
        return -3;
    uint32_t page = 0;
    bool otherPage = false;
    int sent = 0;
    uint32_t a = start;
    while (a < end) {
        while (a < end && image[a] > 0xFF)
            ++a;
        if (a >= end)
            break;
        uint32_t runEnd = a;
        // A run also stops at a 64 KB boundary, because a block carries only 16-bit addresses:
        // data from 0xFFF0 to 0x1000F becomes two runs, split at 0x10000.
        while (runEnd < end && image[runEnd] <= 0xFF && (runEnd >> 16) == (a >> 16))
            ++runEnd;
        if ((a >> 16) != page) {
            page = a >> 16;
            otherPage = true;
            if (select_page(d, uint16_t(page)) != 0)
                return -3;
        }
        // A run of 2500 bytes goes out as blocks of 1024, 1024 and 452.
        for (uint32_t b = a; b < runEnd; b += MAX_TRANSFER) {
            const int length = int(std::min<uint32_t>(MAX_TRANSFER, runEnd - b));
            const int r = flash_block(d, image + b, uint16_t(b & 0xFFFF), length, eeprom);
            if (r < 0)
                return -4;
            sent += r;
        }
        a = runEnd;
    }
    // Page 0 is selected again so that later commands do not address the last page written.
    if (otherPage && select_page(d, 0) != 0)
        return -5;
    return sent;
}

// The end is exclusive and the buffer must hold end - start bytes. Returns that count; on a
// failure midway the buffer is partly filled.
int atmel_read_flash(dfu_device_t &d, uint32_t start, uint32_t end, uint8_t *buffer, size_t bufferLength, bool eeprom,
                     bool user)
{
    if (!buffer || start >= end || !d.handle)
        return -1;
    if (bufferLength < end - start)
        return -2;
    if (d.type == 2 && select_memory_unit(d, user ? 0x06 : 0x00) != 0)
        return -3;
    uint32_t a = start;
    uint8_t *out = buffer;
    while (a < end) {
        const uint32_t page = a >> 16;
        // Reading 0xFF00 to 0x10100 takes 256 bytes from page 0, then 256 from page 1.
        const uint32_t pageEnd = std::min<uint32_t>(end, (page + 1) << 16);
        if (!user && select_page(d, uint16_t(page)) != 0)
            return -4;
        while (a < pageEnd) {
            const uint32_t chunk = std::min<uint32_t>(MAX_TRANSFER, pageEnd - a);
            const uint16_t s = uint16_t(a & 0xFFFF);
            const int r = read_range(d, s, uint16_t(s + chunk - 1), out, eeprom);
            if (r != int(chunk))
                return -5;
            out += chunk;
            a += chunk;
        }
    }
    return int(end - start);
}

int atmel_read_config(dfu_device_t &d, atmel_device_info_t &info)
{
    if (d.type != 2)
        return -1; // the 8051 and AVR requests are not used by this program
    struct Row {
        int16_t *value;
        uint8_t unit;
        uint8_t offset;
    } rows[] = {
        {&info.bootloaderVersion, 4, 0}, {&info.bootID1, 4, 1},    {&info.bootID2, 4, 2},
        {&info.manufacturerCode, 5, 0},  {&info.familyCode, 5, 1}, {&info.productName, 5, 2},
        {&info.productRevision, 5, 3},
    };
    int result = 0;
    // A failed row stores its negative code in its own field and the rest are still read. Bytes
    // are 0..255, so the codes cannot be mistaken for values; the result is the code of the last
    // failure.
    for (const Row &r : rows) {
        if (select_memory_unit(d, r.unit) != 0) {
            *r.value = -1;
            result = -1;
            continue;
        }
        uint8_t b = 0;
        if (read_range(d, r.offset, r.offset, &b, false) != 1) {
            *r.value = -5;
            result = -5;
            continue;
        }
        *r.value = b;
    }
    return result;
}

// The fields of f are left untouched unless all 32 bytes arrive.
int atmel_read_fuses(dfu_device_t &d, atmel_avr32_fuses_t &f)
{
    if (d.type != 2)
        return -1;
    if (select_memory_unit(d, 0x03) != 0)
        return -3;
    uint8_t b[32] = {};
    if (read_range(d, 0, 31, b, false) != 32)
        return -5;
    f.lock = 0;
    // Each byte carries one fuse bit in its lowest position: bytes 0 and 3 set give lock = 1 + 8 =
    // 9.
    for (int i = 0; i < 16; ++i)
        f.lock |= (b[i] & 1) << i;
    f.epfl = b[16];
    // Three one-bit bytes form a number, lowest first: 1, 0, 1 gives 5.
    f.bootprot = b[17] + 2 * b[18] + 4 * b[19];
    f.bodlevel = 0;
    for (int i = 0; i < 6; ++i)
        f.bodlevel |= (b[20 + i] & 1) << i;
    f.bodhyst = b[26];
    f.boden = b[27] + 2 * b[28];
    f.isp_bod_en = b[29];
    f.isp_io_cond_en = b[30];
    f.isp_force = b[31];
    return 0;
}

int atmel_start_app(dfu_device_t &d)
{
    const uint8_t cmd[5] = {0x04, 0x03, 0x01, 0x00, 0x00};
    if (dfu_download(d, 5, cmd) != 5)
        return -1;
    // The empty download must follow the start command; a result of 0 means it was accepted with
    // no data sent.
    if (dfu_download(d, 0, nullptr) != 0)
        return -2;
    return 0;
}

} // namespace rtools
