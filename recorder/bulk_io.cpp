// Positioned reads and writes through Qt's file devices, and the head start of write-back on Linux.
#include "recorder/bulk_io.h"

#ifdef __linux__
#include <fcntl.h>
#endif

bool read_at(QFileDevice &f, int64_t at, uint8_t *dst, int64_t n)
{
    return f.seek(at) && f.read(reinterpret_cast<char *>(dst), n) == n;
}

bool write_at(QFileDevice &f, int64_t at, const uint8_t *src, int64_t n)
{
    return f.seek(at) && f.write(reinterpret_cast<const char *>(src), n) == n;
}

void start_writeback(QFileDevice &f)
{
#ifdef __linux__
    // The whole file: pages already on their way to the disk are left alone, so repeating this after
    // every batch only adds what has been written since.
    if (const int fd = f.handle(); fd >= 0)
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)f;
#endif
}
