// The compound file that holds an .xls workbook: a small file system inside one file (a header, a sector
// allocation table, a directory of named streams and a second, finer table for short streams). We read one
// named stream out of such a file and write files that hold a few streams at the root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cfb {

// Reads the stream called `name` (compared without regard to case, as the format does) that lies directly
// in the root storage. Every sector number, chain and size of the file is checked before it is used: a
// damaged or hostile file gives false and `error` names the field that is wrong.
bool read_stream(const uint8_t *file, size_t size, std::u16string_view name, std::vector<uint8_t> &out,
                 std::string &error);

struct Stream {
    std::u16string name; // at most 31 characters
    std::vector<uint8_t> data;
};
// A stream's name and bytes, held by the caller.
struct StreamView {
    std::u16string_view name; // at most 31 characters
    std::span<const uint8_t> data;
};
// A version-3 compound file (512-byte sectors) holding the streams at its root; streams shorter than
// MINI_STREAM_CUTOFF bytes go into the mini stream, as readers expect.
constexpr size_t MINI_STREAM_CUTOFF = 4096;
std::vector<uint8_t> write_file(std::span<const StreamView> streams);
std::vector<uint8_t> write_file(const std::vector<Stream> &streams);

// The same file written in parts, so that a large stream need never be held whole: the head (header,
// allocation tables, directory and mini stream), then the data of each stream of MINI_STREAM_CUTOFF bytes
// or more, in the order given, each followed by sector_fill(size) zero bytes. Only the short streams'
// bytes are needed for the head.
struct StreamEntry {
    std::u16string_view name; // at most 31 characters
    size_t size;
    const uint8_t *data; // the bytes of a short stream; unused for a long one
};
std::vector<uint8_t> write_head(std::span<const StreamEntry> streams);
size_t sector_fill(size_t streamSize);

} // namespace cfb
