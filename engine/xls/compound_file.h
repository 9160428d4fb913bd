// The compound file that holds an .xls workbook: a small file system inside one file (a header, a sector
// allocation table, a directory of named streams and a second, finer table for short streams). We read one
// named stream out of such a file and write files that hold a few streams at the root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// 4096 bytes go into the mini stream, as readers expect.
std::vector<uint8_t> write_file(std::span<const StreamView> streams);
std::vector<uint8_t> write_file(const std::vector<Stream> &streams);
// The same file handed to `put` piece by piece, the big streams as the caller holds them (a large
// workbook is never copied whole): false as soon as `put` fails.
bool write_file(std::span<const StreamView> streams, const std::function<bool(const uint8_t *, size_t)> &put);

} // namespace cfb
