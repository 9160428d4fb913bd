// Reading and writing compound files. A file is a 512-byte header followed by sectors of 512 (version 3)
// or 4096 bytes (version 4). The sector allocation table (FAT) links the sectors of each stream into a
// chain; the FAT's own sectors are listed in the header and, for large files, in a chain of DIFAT sectors.
// Streams shorter than the cutoff live in the mini stream, cut into 64-byte mini sectors linked by the
// mini FAT. The directory is a chain of 128-byte entries forming a tree of storages and streams.
#include "engine/xls/compound_file.h"

#include "engine/byteorder.h"

#include <algorithm>
#include <cstring>

namespace cfb {

namespace {

constexpr uint32_t MAXREGSECT = 0xFFFFFFFA;
constexpr uint32_t DIFSECT = 0xFFFFFFFC;
constexpr uint32_t FATSECT = 0xFFFFFFFD;
constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE;
constexpr uint32_t FREESECT = 0xFFFFFFFF;
constexpr uint32_t NOSTREAM = 0xFFFFFFFF;

constexpr uint8_t SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t HEADER_SIZE = 512;
constexpr size_t HEADER_DIFAT_ENTRIES = 109;
constexpr size_t DIR_ENTRY_SIZE = 128;
constexpr uint32_t MINI_SECTOR_SIZE = 64;

constexpr size_t WHOLE_CHAIN = SIZE_MAX;

constexpr uint8_t TYPE_STREAM = 2;
constexpr uint8_t TYPE_ROOT = 5;

// Header fields (byte offsets).
constexpr size_t H_MINOR_VERSION = 0x18, H_MAJOR_VERSION = 0x1A, H_BYTE_ORDER = 0x1C, H_SECTOR_SHIFT = 0x1E,
                 H_MINI_SECTOR_SHIFT = 0x20, H_FAT_SECTORS = 0x2C, H_FIRST_DIR = 0x30,
                 H_MINI_CUTOFF = 0x38, H_FIRST_MINIFAT = 0x3C, H_MINIFAT_SECTORS = 0x40, H_FIRST_DIFAT = 0x44,
                 H_DIFAT_SECTORS = 0x48, H_DIFAT = 0x4C;
// Directory entry fields.
constexpr size_t D_NAME = 0, D_NAME_LENGTH = 64, D_TYPE = 66, D_COLOR = 67, D_LEFT = 68, D_RIGHT = 72,
                 D_CHILD = 76, D_START = 116, D_SIZE = 120;

struct DirEntry {
    std::u16string name;
    uint8_t type = 0;
    uint32_t left = NOSTREAM, right = NOSTREAM, child = NOSTREAM;
    uint32_t start = ENDOFCHAIN;
    uint64_t size = 0;
};

bool same_name(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

// The parts of a file that own sectors; a sector owned by two parts is a cross-linked, damaged file.
enum Owner : uint8_t { FREE = 0, FAT = 1, DIFAT = 2, DIRECTORY = 3, MINI_FAT = 4, MINI_STREAM = 5, STREAM = 6 };

class Reader {
public:
    Reader(const uint8_t *file, size_t size, std::string &error) : file_(file), size_(size), error_(error) {}

    // Every structure of the file is read and checked, also those the wanted stream does not need: a
    // damaged file fails whichever stream is asked for.
    bool read(std::u16string_view name, std::vector<uint8_t> &out)
    {
        if (!readHeader() || !readFat() || !readDirectory() || !readMiniFat() || !readMiniStream())
            return false;
        const DirEntry *e = nullptr;
        if (!findInRoot(name, e))
            return false;
        if (!e)
            return fail("the file holds no stream of the wanted name");
        return readStream(*e, out) && checkTails();
    }

private:
    const uint8_t *file_;
    size_t size_;
    std::string &error_;
    uint32_t sectorSize_ = 512;
    uint32_t sectorCount_ = 0; // sectors that begin inside the file
    uint32_t fatSectors_ = 0, firstDir_ = 0, firstMiniFat_ = 0, firstDifat_ = 0;
    bool version4_ = false;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniFat_;
    std::vector<uint8_t> mini_; // the mini stream
    std::vector<DirEntry> dir_;
    std::vector<uint8_t> owner_; // per sector
    // Where chains go on past the sectors their size needs, and whose they are: checked at the end,
    // when every part has claimed its sectors.
    std::vector<std::pair<uint32_t, Owner>> tails_;

    bool fail(const std::string &why)
    {
        error_ = why;
        return false;
    }

    bool claim(uint32_t s, Owner who, const char *what)
    {
        if (owner_[s] != FREE && owner_[s] != who)
            return fail(std::string("the ") + what + " shares a sector with another part of the file");
        owner_[s] = who;
        return true;
    }

    // The bytes of sector s; a last sector cut short by the end of the file reads as zeros beyond it.
    void copySector(uint32_t s, uint8_t *dst) const
    {
        const size_t at = (size_t(s) + 1) * sectorSize_; // the header fills sector "-1" in both versions
        const size_t have = std::min<size_t>(sectorSize_, size_ - at);
        std::memcpy(dst, file_ + at, have);
        std::memset(dst + have, 0, sectorSize_ - have);
    }

    bool readHeader()
    {
        if (size_ < HEADER_SIZE)
            return fail("the file is shorter than the compound-file header");
        if (std::memcmp(file_, SIGNATURE, sizeof SIGNATURE) != 0)
            return fail("the file lacks the compound-file signature");
        if (load_u16(file_ + H_BYTE_ORDER) != 0xFFFE)
            return fail("the header's byte-order mark is not 0xFFFE");
        const uint16_t major = load_u16(file_ + H_MAJOR_VERSION);
        const uint16_t shift = load_u16(file_ + H_SECTOR_SHIFT);
        if (major == 3 && shift == 9)
            sectorSize_ = 512;
        else if (major == 4 && shift == 12)
            sectorSize_ = 4096;
        else
            return fail("the header's major version and sector shift do not match (3 and 9, or 4 and 12)");
        version4_ = major == 4;
        if (load_u16(file_ + H_MINI_SECTOR_SHIFT) != 6)
            return fail("the header's mini sector shift is not 6");
        if (load_u32(file_ + H_MINI_CUTOFF) != MINI_STREAM_CUTOFF)
            return fail("the header's mini stream cutoff is not 4096");
        const size_t first = version4_ ? sectorSize_ : HEADER_SIZE;
        if (size_ <= first)
            return fail("the file holds no sectors");
        const size_t count = (size_ - first + sectorSize_ - 1) / sectorSize_;
        sectorCount_ = uint32_t(std::min<size_t>(count, MAXREGSECT));
        owner_.assign(sectorCount_, FREE);
        fatSectors_ = load_u32(file_ + H_FAT_SECTORS);
        firstDir_ = load_u32(file_ + H_FIRST_DIR);
        firstMiniFat_ = load_u32(file_ + H_FIRST_MINIFAT);
        firstDifat_ = load_u32(file_ + H_FIRST_DIFAT);
        return true;
    }

    // The FAT: its sectors are named by the header's 109 entries and then by the DIFAT chain.
    bool readFat()
    {
        if (fatSectors_ == 0 || fatSectors_ > sectorCount_)
            return fail("the header's number of FAT sectors does not fit the file");
        std::vector<uint32_t> where;
        where.reserve(fatSectors_);
        for (size_t i = 0; i < HEADER_DIFAT_ENTRIES && where.size() < fatSectors_; ++i)
            where.push_back(load_u32(file_ + H_DIFAT + 4 * i));
        const uint32_t perSector = sectorSize_ / 4 - 1; // the last entry links the next DIFAT sector
        std::vector<uint8_t> buf(sectorSize_);
        uint32_t s = firstDifat_;
        while (where.size() < fatSectors_) {
            if (s >= sectorCount_)
                return fail("a DIFAT sector number lies past the end of the file");
            if (owner_[s] == DIFAT)
                return fail("the DIFAT chain loops");
            if (!claim(s, DIFAT, "DIFAT"))
                return false;
            copySector(s, buf.data());
            for (uint32_t i = 0; i < perSector && where.size() < fatSectors_; ++i)
                where.push_back(load_u32(buf.data() + 4 * i));
            s = load_u32(buf.data() + 4 * perSector);
        }
        fat_.resize(size_t(fatSectors_) * (sectorSize_ / 4));
        for (size_t i = 0; i < where.size(); ++i) {
            if (where[i] >= sectorCount_)
                return fail("a FAT sector number lies past the end of the file");
            if (owner_[where[i]] == FAT)
                return fail("a FAT sector is listed twice");
            if (!claim(where[i], FAT, "FAT"))
                return false;
            copySector(where[i], buf.data());
            for (uint32_t k = 0; k < sectorSize_ / 4; ++k)
                fat_[i * (sectorSize_ / 4) + k] = load_u32(buf.data() + 4 * k);
        }
        return true;
    }

    // Follows a chain of `table` from start. limit: the number of sectors wanted, or WHOLE_CHAIN.
    // `valid` is the number of sectors a link may name. Sectors of the FAT are claimed for `who`; a
    // chain that goes on beyond the sectors wanted has its rest checked at the end.
    bool chain(const std::vector<uint32_t> &table, uint32_t start, uint32_t valid, size_t limit,
               std::vector<uint32_t> &out, const char *what, Owner who)
    {
        out.clear();
        valid = std::min<uint32_t>(valid, uint32_t(std::min<size_t>(table.size(), MAXREGSECT)));
        std::vector<bool> seen(valid, false);
        uint32_t s = start;
        while (out.size() < limit) {
            if (s == ENDOFCHAIN)
                break;
            if (s >= valid)
                return fail(std::string("the ") + what + " chain names a sector past its end");
            if (seen[s])
                return fail(std::string("the ") + what + " chain loops");
            seen[s] = true;
            if (who != FREE && !claim(s, who, what))
                return false;
            out.push_back(s);
            s = table[s];
        }
        if (limit != WHOLE_CHAIN && out.size() < limit)
            return fail(std::string("the ") + what + " chain is shorter than its size");
        if (who != FREE && s != ENDOFCHAIN)
            tails_.emplace_back(s, who);
        return true;
    }

    // A chain that runs on past its size into sectors that another part owns links the two: the file is
    // damaged. A rest that runs into free sectors is tolerated.
    bool checkTails()
    {
        for (auto [s, who] : tails_) {
            for (uint32_t steps = 0; s < sectorCount_ && s < fat_.size() && steps < sectorCount_; ++steps, s = fat_[s])
                if (owner_[s] != FREE && owner_[s] != who)
                    return fail("a chain runs on into sectors of another part of the file");
        }
        return true;
    }

    bool readDirectory()
    {
        std::vector<uint32_t> sectors;
        if (!chain(fat_, firstDir_, sectorCount_, WHOLE_CHAIN, sectors, "directory", DIRECTORY))
            return false;
        if (sectors.empty())
            return fail("the directory is empty");
        std::vector<uint8_t> buf(sectorSize_);
        for (uint32_t s : sectors) {
            copySector(s, buf.data());
            for (size_t at = 0; at + DIR_ENTRY_SIZE <= sectorSize_; at += DIR_ENTRY_SIZE) {
                const uint8_t *p = buf.data() + at;
                DirEntry e;
                const uint16_t nameBytes = load_u16(p + D_NAME_LENGTH);
                if (nameBytes > 64 || nameBytes % 2 != 0)
                    e.type = 0; // an entry with an impossible name is treated as unused
                else {
                    e.type = p[D_TYPE];
                    for (size_t i = 0; i + 1 < size_t(nameBytes / 2); ++i)
                        e.name.push_back(char16_t(load_u16(p + D_NAME + 2 * i)));
                }
                e.left = load_u32(p + D_LEFT);
                e.right = load_u32(p + D_RIGHT);
                e.child = load_u32(p + D_CHILD);
                e.start = load_u32(p + D_START);
                // Version 3 files may leave garbage in the size's high half.
                e.size = version4_ ? (uint64_t(load_u32(p + D_SIZE + 4)) << 32 | load_u32(p + D_SIZE))
                                   : load_u32(p + D_SIZE);
                dir_.push_back(std::move(e));
            }
        }
        if (dir_[0].type != TYPE_ROOT)
            return fail("the first directory entry is not the root storage");
        return true;
    }

    // The entry named `name` among the root's children (a tree linked by left and right siblings).
    bool findInRoot(std::u16string_view name, const DirEntry *&found)
    {
        found = nullptr;
        std::vector<bool> seen(dir_.size(), false);
        std::vector<uint32_t> todo{dir_[0].child};
        while (!todo.empty()) {
            const uint32_t i = todo.back();
            todo.pop_back();
            if (i == NOSTREAM)
                continue;
            if (i >= dir_.size())
                return fail("a directory link names an entry past the directory's end");
            if (seen[i])
                return fail("the directory tree loops");
            seen[i] = true;
            const DirEntry &e = dir_[i];
            if (e.type == TYPE_STREAM && same_name(e.name, name) && !found)
                found = &e;
            todo.push_back(e.left);
            todo.push_back(e.right);
        }
        return true;
    }

    bool readStream(const DirEntry &e, std::vector<uint8_t> &out)
    {
        if (e.size >= MINI_STREAM_CUTOFF)
            return readRegular(e.start, e.size, out, "stream", STREAM);
        std::vector<uint32_t> sectors;
        const size_t wanted = size_t((e.size + MINI_SECTOR_SIZE - 1) / MINI_SECTOR_SIZE);
        if (!chain(miniFat_, e.start, uint32_t(mini_.size() / MINI_SECTOR_SIZE), wanted, sectors, "mini stream",
                   FREE))
            return false;
        out.resize(size_t(e.size));
        size_t at = 0;
        for (uint32_t s : sectors) {
            const size_t n = std::min<size_t>(MINI_SECTOR_SIZE, out.size() - at);
            std::memcpy(out.data() + at, mini_.data() + size_t(s) * MINI_SECTOR_SIZE, n);
            at += n;
        }
        return true;
    }

    bool readRegular(uint32_t start, uint64_t size, std::vector<uint8_t> &out, const char *what, Owner who)
    {
        // A size the file cannot hold is refused before anything is allocated for it.
        if (size > uint64_t(sectorCount_) * sectorSize_)
            return fail(std::string("the ") + what + " is larger than the file");
        std::vector<uint32_t> sectors;
        if (!chain(fat_, start, sectorCount_, size_t((size + sectorSize_ - 1) / sectorSize_), sectors, what, who))
            return false;
        out.resize(size_t(size));
        std::vector<uint8_t> buf(sectorSize_);
        size_t at = 0;
        for (uint32_t s : sectors) {
            copySector(s, buf.data());
            const size_t n = std::min<size_t>(sectorSize_, out.size() - at);
            std::memcpy(out.data() + at, buf.data(), n);
            at += n;
        }
        return true;
    }

    // The mini stream lives in the root entry's chain.
    bool readMiniStream() { return readRegular(dir_[0].start, dir_[0].size, mini_, "mini stream container", MINI_STREAM); }

    // The mini FAT is read to the end of its chain; the header's count of its sectors is not needed.
    bool readMiniFat()
    {
        std::vector<uint32_t> sectors;
        if (!chain(fat_, firstMiniFat_, sectorCount_, WHOLE_CHAIN, sectors, "mini FAT", MINI_FAT))
            return false;
        std::vector<uint8_t> buf(sectorSize_);
        for (uint32_t s : sectors) {
            copySector(s, buf.data());
            for (uint32_t k = 0; k < sectorSize_ / 4; ++k)
                miniFat_.push_back(load_u32(buf.data() + 4 * k));
        }
        return true;
    }
};

// ---- Writing ----

constexpr uint32_t SECTOR = 512;
constexpr uint32_t FAT_PER_SECTOR = SECTOR / 4;
constexpr uint32_t DIFAT_PER_SECTOR = SECTOR / 4 - 1;

uint32_t sectors_for(size_t bytes, uint32_t unit) { return uint32_t((bytes + unit - 1) / unit); }

// The directory's order of names: shorter first, then by upper-cased code units.
bool name_less(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (up(a[i]) != up(b[i]))
            return up(a[i]) < up(b[i]);
    return false;
}

struct TreeNode {
    uint32_t left = NOSTREAM, right = NOSTREAM;
    bool red = false;
};

// A balanced binary tree over the sorted ids [lo, hi); the nodes on the deepest level are red when that
// level is incomplete, which keeps the red-black rules (every path from the root meets as many black
// nodes). Returns the subtree's root.
uint32_t build_tree(const std::vector<uint32_t> &ids, size_t lo, size_t hi, int depth, int maxDepth,
                    std::vector<TreeNode> &nodes)
{
    if (lo >= hi)
        return NOSTREAM;
    const size_t mid = lo + (hi - lo) / 2;
    const uint32_t id = ids[mid];
    nodes[id].left = build_tree(ids, lo, mid, depth + 1, maxDepth, nodes);
    nodes[id].right = build_tree(ids, mid + 1, hi, depth + 1, maxDepth, nodes);
    nodes[id].red = depth == maxDepth && depth > 0;
    return id;
}

void put_entry(uint8_t *p, std::u16string_view name, uint8_t type, const TreeNode &links, uint32_t child,
               uint32_t start, uint32_t size)
{
    std::memset(p, 0, DIR_ENTRY_SIZE);
    for (size_t i = 0; i < name.size(); ++i)
        store_u16(p + D_NAME + 2 * i, name[i]);
    store_u16(p + D_NAME_LENGTH, uint16_t(name.empty() ? 0 : 2 * (name.size() + 1)));
    p[D_TYPE] = type;
    p[D_COLOR] = links.red ? 0 : 1;
    store_u32(p + D_LEFT, links.left);
    store_u32(p + D_RIGHT, links.right);
    store_u32(p + D_CHILD, child);
    store_u32(p + D_START, start);
    store_u32(p + D_SIZE, size);
}

} // namespace

bool read_stream(const uint8_t *file, size_t size, std::u16string_view name, std::vector<uint8_t> &out,
                 std::string &error)
{
    out.clear();
    error.clear();
    Reader r(file, size, error);
    return r.read(name, out);
}

std::vector<uint8_t> write_head(std::span<const StreamEntry> streams)
{
    // Mini stream and the big streams' sizes.
    std::vector<uint32_t> miniFat;
    std::vector<uint8_t> mini;
    std::vector<uint32_t> start(streams.size(), ENDOFCHAIN);
    uint32_t bigSectors = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        const size_t n = streams[i].size;
        if (n == 0)
            continue;
        if (n < MINI_STREAM_CUTOFF) {
            const uint32_t first = uint32_t(miniFat.size());
            const uint32_t count = sectors_for(n, MINI_SECTOR_SIZE);
            for (uint32_t k = 0; k < count; ++k)
                miniFat.push_back(k + 1 < count ? first + k + 1 : ENDOFCHAIN);
            start[i] = first;
            mini.insert(mini.end(), streams[i].data, streams[i].data + n);
            mini.resize(size_t(miniFat.size()) * MINI_SECTOR_SIZE, 0);
        } else {
            bigSectors += sectors_for(n, SECTOR);
        }
    }
    const uint32_t dirSectors = sectors_for((streams.size() + 1) * DIR_ENTRY_SIZE, SECTOR);
    const uint32_t miniFatSectors = sectors_for(miniFat.size() * 4, SECTOR);
    const uint32_t miniSectors = sectors_for(mini.size(), SECTOR);
    const uint32_t dataSectors = dirSectors + miniFatSectors + miniSectors + bigSectors;
    // The FAT must also cover its own sectors and the DIFAT's.
    uint32_t fatSectors = 1, difatSectors = 0;
    for (;;) {
        difatSectors = fatSectors > HEADER_DIFAT_ENTRIES
                           ? sectors_for(fatSectors - HEADER_DIFAT_ENTRIES, DIFAT_PER_SECTOR)
                           : 0;
        if (uint64_t(fatSectors) * FAT_PER_SECTOR >= uint64_t(dataSectors) + fatSectors + difatSectors)
            break;
        ++fatSectors;
    }
    const uint32_t total = fatSectors + difatSectors + dataSectors;
    std::vector<uint32_t> fat(size_t(fatSectors) * FAT_PER_SECTOR, FREESECT);
    uint32_t next = 0;
    for (uint32_t k = 0; k < fatSectors; ++k)
        fat[next++] = FATSECT;
    const uint32_t firstDifat = difatSectors ? next : ENDOFCHAIN;
    for (uint32_t k = 0; k < difatSectors; ++k)
        fat[next++] = DIFSECT;
    auto allocate = [&](uint32_t count) {
        if (count == 0)
            return ENDOFCHAIN;
        const uint32_t first = next;
        for (uint32_t k = 0; k < count; ++k, ++next)
            fat[next] = k + 1 < count ? next + 1 : ENDOFCHAIN;
        return first;
    };
    const uint32_t firstDir = allocate(dirSectors);
    const uint32_t firstMiniFat = allocate(miniFatSectors);
    const uint32_t firstMini = allocate(miniSectors);
    for (size_t i = 0; i < streams.size(); ++i)
        if (streams[i].size >= MINI_STREAM_CUTOFF)
            start[i] = allocate(sectors_for(streams[i].size, SECTOR));

    // The head: every sector but the big streams', which follow it.
    std::vector<uint8_t> head(HEADER_SIZE + size_t(total - bigSectors) * SECTOR, 0);
    uint8_t *h = head.data();
    std::memcpy(h, SIGNATURE, sizeof SIGNATURE);
    store_u16(h + H_MINOR_VERSION, 0x003E);
    store_u16(h + H_MAJOR_VERSION, 3);
    store_u16(h + H_BYTE_ORDER, 0xFFFE);
    store_u16(h + H_SECTOR_SHIFT, 9);
    store_u16(h + H_MINI_SECTOR_SHIFT, 6);
    store_u32(h + H_FAT_SECTORS, fatSectors);
    store_u32(h + H_FIRST_DIR, firstDir);
    store_u32(h + H_MINI_CUTOFF, MINI_STREAM_CUTOFF);
    store_u32(h + H_FIRST_MINIFAT, miniFatSectors ? firstMiniFat : ENDOFCHAIN);
    store_u32(h + H_MINIFAT_SECTORS, miniFatSectors);
    store_u32(h + H_FIRST_DIFAT, firstDifat);
    store_u32(h + H_DIFAT_SECTORS, difatSectors);
    auto sector = [&](uint32_t s) { return head.data() + HEADER_SIZE + size_t(s) * SECTOR; };
    // The FAT's own sector numbers: 109 in the header, the rest in the DIFAT chain.
    for (uint32_t k = 0; k < HEADER_DIFAT_ENTRIES; ++k)
        store_u32(h + H_DIFAT + 4 * k, k < fatSectors ? k : FREESECT);
    for (uint32_t d = 0; d < difatSectors; ++d) {
        uint8_t *p = sector(firstDifat + d);
        for (uint32_t k = 0; k < DIFAT_PER_SECTOR; ++k) {
            const uint32_t f = uint32_t(HEADER_DIFAT_ENTRIES) + d * DIFAT_PER_SECTOR + k;
            store_u32(p + 4 * k, f < fatSectors ? f : FREESECT);
        }
        store_u32(p + 4 * DIFAT_PER_SECTOR, d + 1 < difatSectors ? firstDifat + d + 1 : ENDOFCHAIN);
    }
    for (size_t i = 0; i < fat.size(); ++i)
        store_u32(sector(uint32_t(i / FAT_PER_SECTOR)) + 4 * (i % FAT_PER_SECTOR), fat[i]);

    // The directory: the root, then the streams, linked as a tree in the format's name order.
    std::vector<uint32_t> ids(streams.size());
    for (size_t i = 0; i < streams.size(); ++i)
        ids[i] = uint32_t(i + 1);
    std::sort(ids.begin(), ids.end(),
              [&](uint32_t a, uint32_t b) { return name_less(streams[a - 1].name, streams[b - 1].name); });
    int maxDepth = 0;
    while ((size_t(2) << maxDepth) - 1 < ids.size())
        ++maxDepth;
    std::vector<TreeNode> nodes(streams.size() + 1);
    const uint32_t top = build_tree(ids, 0, ids.size(), 0, maxDepth, nodes);
    uint8_t *dir = sector(firstDir);
    put_entry(dir, u"Root Entry", TYPE_ROOT, TreeNode{}, top, mini.empty() ? ENDOFCHAIN : firstMini,
              uint32_t(mini.size()));
    for (size_t i = 0; i < streams.size(); ++i)
        put_entry(dir + (i + 1) * DIR_ENTRY_SIZE, streams[i].name, TYPE_STREAM, nodes[i + 1], NOSTREAM, start[i],
                  uint32_t(streams[i].size));
    for (size_t i = streams.size() + 1; i < size_t(dirSectors) * (SECTOR / DIR_ENTRY_SIZE); ++i)
        put_entry(dir + i * DIR_ENTRY_SIZE, u"", 0, TreeNode{}, NOSTREAM, 0, 0);

    for (size_t i = 0; i < miniFat.size(); ++i)
        store_u32(sector(firstMiniFat) + 4 * i, miniFat[i]);
    for (size_t i = miniFat.size(); i < size_t(miniFatSectors) * FAT_PER_SECTOR; ++i)
        store_u32(sector(firstMiniFat) + 4 * i, FREESECT);
    if (!mini.empty())
        std::memcpy(sector(firstMini), mini.data(), mini.size());
    return head;
}

size_t sector_fill(size_t streamSize) { return (SECTOR - streamSize % SECTOR) % SECTOR; }

std::vector<uint8_t> write_file(std::span<const StreamView> streams)
{
    std::vector<StreamEntry> entries;
    size_t size = 0;
    for (const StreamView &s : streams) {
        entries.push_back({s.name, s.data.size(), s.data.data()});
        if (s.data.size() >= MINI_STREAM_CUTOFF)
            size += s.data.size() + sector_fill(s.data.size());
    }
    std::vector<uint8_t> file = write_head(entries);
    file.reserve(file.size() + size);
    for (const StreamView &s : streams)
        if (s.data.size() >= MINI_STREAM_CUTOFF) {
            file.insert(file.end(), s.data.begin(), s.data.end());
            file.resize(file.size() + sector_fill(s.data.size()), 0);
        }
    return file;
}


std::vector<uint8_t> write_file(const std::vector<Stream> &streams)
{
    std::vector<StreamView> views;
    views.reserve(streams.size());
    for (const Stream &s : streams)
        views.push_back({s.name, s.data});
    return write_file(views);
}

} // namespace cfb
