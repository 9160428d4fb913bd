// The SPIL program container.
#include "recorder/spil/spil_container.h"

#include "engine/script_file.h"
#include "engine/whole_file.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace spil {

uint8_t spilbuff[IMAGE_SIZE] = {};

namespace {

uint16_t length_at(const uint8_t *image, int slot)
{
    return uint16_t(image[2 + 2 * slot] | (image[3 + 2 * slot] << 8));
}

void set_length(uint8_t *image, int slot, int length)
{
    image[2 + 2 * slot] = uint8_t(length);
    image[3 + 2 * slot] = uint8_t(length >> 8);
}

// "US" and lengths that together fit behind the head.
bool valid_image(const uint8_t *image)
{
    if (image[0] != 'U' || image[1] != 'S')
        return false;
    int total = IMAGE_HEAD;
    for (int s = 0; s < NUM_SLOTS; ++s)
        total += length_at(image, s);
    return total <= IMAGE_SIZE;
}

} // namespace

bool container_slot(const uint8_t *image, int slot, int &offset, int &length)
{
    if (slot < 0 || slot >= NUM_SLOTS || !valid_image(image))
        return false;
    offset = IMAGE_HEAD;
    for (int s = 0; s < slot; ++s)
        offset += length_at(image, s);
    length = length_at(image, slot);
    return true;
}

int32_t LoadSpil(const QString &path, int slot, const QString &container, QString *reason)
{
    const auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return -1;
    };
    if (slot < 0 || slot >= NUM_SLOTS)
        return refuse(QStringLiteral("the slot %1 is not 0 to 3").arg(slot));
    uint8_t workram[IMAGE_SIZE] = {};
    {
        // Only the image's bytes are read; a longer file is taken as far as the image goes.
        QFile c;
        if (open_script_file(c, container, MAX_STREAMED_FILE_BYTES)) {
            const qint64 n = c.read(reinterpret_cast<char *>(workram), IMAGE_SIZE);
            // An empty file starts afresh; anything else must be a container, or it would be overwritten.
            if (n > 0 && (n < IMAGE_HEAD || !valid_image(workram)))
                return refuse(QStringLiteral("the container %1 is damaged").arg(container));
            if (n <= 0)
                std::memset(workram, 0, sizeof workram);
        } else if (QFileInfo::exists(container)) {
            return refuse(QStringLiteral("the container %1 cannot be read").arg(container));
        }
        if (workram[0] != 'U') {
            workram[0] = 'U';
            workram[1] = 'S';
        }
    }
    QFile p;
    if (!open_script_file(p, path, MAX_STREAMED_FILE_BYTES))
        return refuse(QStringLiteral("the program %1 cannot be read").arg(path));
    const QByteArray program = p.read(IMAGE_SIZE);
    p.close();
    // A program file carries at least its "US" mark; a program that does not fit beside the others is
    // refused rather than cut (a cut program runs off its end).
    if (program.size() < 2)
        return refuse(QStringLiteral("the program %1 is shorter than its mark").arg(path));
    const int newLength = int(program.size()) - 2;
    const int oldLength = length_at(workram, slot);
    int start = IMAGE_HEAD;
    for (int s = 0; s < slot; ++s)
        start += length_at(workram, s);
    int behind = 0;
    for (int s = slot + 1; s < NUM_SLOTS; ++s)
        behind += length_at(workram, s);
    if (start + newLength + behind > IMAGE_SIZE)
        return refuse(QStringLiteral("the program %1 does not fit the container beside the others").arg(path));
    std::memmove(workram + start + newLength, workram + start + oldLength, size_t(behind));
    std::memcpy(workram + start, program.constData() + 2, size_t(newLength));
    set_length(workram, slot, newLength);
    const int end = start + newLength + behind;
    std::memset(workram + end, 0, size_t(IMAGE_SIZE - end));
    std::memcpy(spilbuff, workram, IMAGE_SIZE);
    QString why;
    if (!replace_file_with(container, QByteArray(reinterpret_cast<const char *>(workram), IMAGE_SIZE), &why))
        return refuse(QStringLiteral("the container %1 cannot be written: %2").arg(container, why));
    return 0;
}

bool load_container(const QString &container)
{
    QFile c;
    if (!open_script_file(c, container, MAX_STREAMED_FILE_BYTES))
        return false;
    uint8_t image[IMAGE_SIZE] = {};
    const qint64 n = c.read(reinterpret_cast<char *>(image), IMAGE_SIZE);
    if (n < IMAGE_HEAD || !valid_image(image))
        return false;
    std::memcpy(spilbuff, image, IMAGE_SIZE);
    return true;
}

} // namespace spil
