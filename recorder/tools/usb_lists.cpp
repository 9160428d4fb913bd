// The USB device list over libusb-1.0, the storage serial numbers from sysfs, and the libusb-1.0 backend
// of the DFU programmer's USB seam.
#include "recorder/tools/usb_lists.h"

#include "recorder/tools/dfu_usb.h"
#include "recorder/tools/terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libusb-1.0/libusb.h>

#include <cstdio>

namespace rtools {

namespace {

// Serves three separate jobs: a USB backend that scans, opens and drives one device, a text
// listing of the attached devices, and a lookup of storage serial numbers. The backend keeps the
// device list of its last scan, and both devices() and open() index into that list, so scan() has
// to run first. usbBackend() hands out the replacement set by set_usb_backend(), or else the
// libusb one. The listing works with a libusb context of its own and ends with the serials found
// below sysfsRoot.
QString sysfsRoot = QStringLiteral("/sys");

QString read_line(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readLine(256)).trimmed();
}

class Libusb : public UsbBackend {
public:
    // The order matters: the handle and the device list belong to the context, so both must go
    // before libusb_exit().
    ~Libusb() override
    {
        close();
        free_list();
        if (ctx)
            libusb_exit(ctx);
    }
    int scan() override
    {
        free_list();
        if (!ctx && libusb_init(&ctx) != 0) {
            // A null context makes the next scan() try the initialisation again and keeps the
            // destructor from calling libusb_exit().
            ctx = nullptr;
            return -1;
        }
        const ssize_t n = libusb_get_device_list(ctx, &list);
        if (n < 0) {
            list = nullptr;
            return -1;
        }
        count = size_t(n);
        return 0;
    }
    std::vector<UsbDeviceEntry> devices() override
    {
        std::vector<UsbDeviceEntry> out;
        for (size_t i = 0; i < count; ++i) {
            UsbDeviceEntry e;
            libusb_device_descriptor desc{};
            // An unreadable device still gets an entry, with no configurations, so that positions
            // in the result stay equal to the index open() takes.
            if (libusb_get_device_descriptor(list[i], &desc) == 0) {
                e.vendor = desc.idVendor;
                e.product = desc.idProduct;
                for (uint8_t c = 0; c < desc.bNumConfigurations; ++c) {
                    libusb_config_descriptor *config = nullptr;
                    std::vector<UsbAltSetting> alts;
                    if (libusb_get_config_descriptor(list[i], c, &config) == 0 && config) {
                        // Only the alternate settings of the first interface are collected.
                        if (config->bNumInterfaces > 0) {
                            const libusb_interface &itf = config->interface[0];
                            for (int a = 0; a < itf.num_altsetting; ++a)
                                alts.push_back({itf.altsetting[a].bInterfaceNumber, itf.altsetting[a].bInterfaceClass,
                                                itf.altsetting[a].bInterfaceSubClass});
                        }
                        libusb_free_config_descriptor(config);
                    }
                    // Added even when the descriptor could not be read, so an entry's position
                    // remains the configuration's descriptor index.
                    e.configurations.push_back(alts);
                }
            }
            out.push_back(e);
        }
        return out;
    }
    bool open(size_t index) override
    {
        // At most one device is open at a time; the previous one is closed even if the new open
        // fails.
        close();
        return index < count && libusb_open(list[index], &handle) == 0;
    }
    bool setConfiguration(int configuration) override
    {
        return handle && libusb_set_configuration(handle, configuration) == 0;
    }
    bool claimInterface(int n) override { return handle && libusb_claim_interface(handle, n) == 0; }
    bool releaseInterface(int n) override { return handle && libusb_release_interface(handle, n) == 0; }
    // Returns true only if a device was open, so a second call in a row gives false.
    bool close() override
    {
        if (!handle)
            return false;
        libusb_close(handle);
        handle = nullptr;
        return true;
    }
    bool reset() override { return handle && libusb_reset_device(handle) == 0; }
    int control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t *data, uint16_t length,
                unsigned timeoutMs) override
    {
        if (!handle)
            return -1;
        // Gives the number of bytes transferred, or a negative libusb error code.
        return libusb_control_transfer(handle, type, request, value, index, data, length, timeoutMs);
    }

private:
    void free_list()
    {
        // The 1 also drops the list's reference on each device. An open handle holds its own
        // reference, so a new scan does not pull the device from under it.
        if (list)
            libusb_free_device_list(list, 1);
        list = nullptr;
        count = 0;
    }
    libusb_context *ctx = nullptr;
    libusb_device **list = nullptr;
    size_t count = 0;
    libusb_device_handle *handle = nullptr;
};

UsbBackend *backend = nullptr;

} // namespace

UsbBackend &libusbBackend()
{
    static Libusb l;
    return l;
}

void set_usb_backend(UsbBackend *b)
{
    // The pointer is not owned, so the object must outlive its use here; null brings the libusb
    // backend back.
    backend = b;
}

UsbBackend &usbBackend()
{
    return backend ? *backend : libusbBackend();
}

void set_sysfs_root(const QString &root)
{
    sysfsRoot = root;
}

QString ExtractSerial(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('#'));
    // Example: "usbstor#disk&ven_x#ab12&0#{y}" splits into four parts; the third, "ab12&0", is cut
    // at the "&" and gives "AB12".
    if (parts.size() < 3)
        return {};
    return parts[2].section(QLatin1Char('&'), 0, 0).toUpper();
}

QStringList usb_storage_serials(const QString &root)
{
    // Every block device whose device lies below a USB device: the serial number is the "serial"
    // attribute of the nearest USB device above it (the one with idVendor).
    QStringList out;
    QDir block(root + QStringLiteral("/block"));
    QStringList names = block.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    // The sorted names fix the order that GetUSBStickSerial() counts in.
    names.sort();
    for (const QString &name : names) {
        // The link is resolved to its real path because the climb below goes through the parent
        // directories of that path. Block devices without a device behind them give an empty path
        // and are skipped.
        const QString device = QFileInfo(block.filePath(name) + QStringLiteral("/device")).canonicalFilePath();
        if (device.isEmpty() || !device.contains(QLatin1String("/usb")))
            continue;
        QDir dir(device);
        QString serial;
        for (int depth = 0; depth < 16; ++depth) {
            if (QFileInfo::exists(dir.filePath(QStringLiteral("idVendor")))) {
                serial = read_line(dir.filePath(QStringLiteral("serial")));
                break;
            }
            if (!dir.cdUp())
                break;
        }
        // The list ends at the first storage device without a serial number.
        if (serial.isEmpty())
            break;
        out << serial.toUpper();
    }
    return out;
}

QString GetUSBStickSerial(int index, const QString &root)
{
    const QStringList all = usb_storage_serials(root);
    // The index counts from 0.
    return index >= 0 && index < all.size() ? all[index] : QString();
}

void ListUSBDevices()
{
    libusb_context *ctx = nullptr;
    libusb_device **list = nullptr;
    ssize_t n = 0;
    if (libusb_init(&ctx) != 0) {
        myprintf("usb init failed!");
        // With a null context, a null list and n at 0, the loop and the cleanup are skipped, but
        // the heading and the storage serials still appear.
        ctx = nullptr;
    } else {
        n = libusb_get_device_list(ctx, &list);
        if (n < 0) {
            myprintf("usb get device list failed!");
            list = nullptr;
            n = 0;
        }
    }
    myprintf("Nr : Vendor-ID : Product-ID : Serial-Nr : Manufacturer : Product\r");
    char text[128];
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor desc{};
        libusb_get_device_descriptor(list[i], &desc);
        std::snprintf(text, sizeof text, "%02d : ", int(i + 1));
        myprintf(text);
        std::snprintf(text, sizeof text, "   %04x   :", desc.idVendor);
        myprintf(text);
        std::snprintf(text, sizeof text, "   %04x     :", desc.idProduct);
        myprintf(text);
        libusb_device_handle *h = nullptr;
        const int r = libusb_open(list[i], &h);
        // A device that cannot be opened keeps its number and ids in the listing; the error text
        // ends its row.
        if (r != 0) {
            std::snprintf(text, sizeof text, "error opening device: %d : \r", r);
            myprintf(text);
            continue;
        }
        const uint8_t indexes[3] = {desc.iSerialNumber, desc.iManufacturer, desc.iProduct};
        const char *formats[3] = {" %s : ", " %s : ", " %s\r"};
        for (int k = 0; k < 3; ++k) {
            unsigned char s[65] = {};
            // String index 0 means the device has no such string, so it is not requested and
            // "none" is shown, as for a failed or empty read.
            const int len = indexes[k] ? libusb_get_string_descriptor_ascii(h, indexes[k], s, 64) : -1;
            std::snprintf(text, sizeof text, formats[k], len > 0 ? reinterpret_cast<const char *>(s) : "none");
            myprintf(text);
        }
        libusb_close(h);
    }
    if (list)
        libusb_free_device_list(list, 1);
    if (ctx)
        libusb_exit(ctx);
    for (const QString &serial : usb_storage_serials(sysfsRoot))
        myprintf(serial + QStringLiteral("\r"));
}

} // namespace rtools
