// The terminal's "ul": every USB device with its ids and strings (libusb-1.0), then the serial numbers of
// the attached USB storage devices, found in sysfs.
#pragma once

#include <QString>
#include <QStringList>

namespace rtools {

void ListUSBDevices();
// The serial numbers of the USB storage devices, in the order of their block devices, read from a
// sysfs tree (the real one by default; tests pass a fake tree).
QStringList usb_storage_serials(const QString &sysRoot = QStringLiteral("/sys"));
// The serial number of the index-th USB storage device, or the empty text.
QString GetUSBStickSerial(int index, const QString &sysRoot = QStringLiteral("/sys"));
// The serial number in a storage device path of the form usbstor#disk&ven_..#SERIAL&0#{..}.
QString ExtractSerial(const QString &path);
// Where the storage list is read (tests).
void set_sysfs_root(const QString &root);

} // namespace rtools
