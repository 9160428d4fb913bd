// The workbook library against independent readers and writers: real files from spreadsheet programs and
// from python3-xlwt are read as python3-xlrd reads them; files we write are read by xlrd (without a
// warning) and by gnumeric; damaged files fail to load with the reason, never crash.
#include "xls_support.h"

#include "engine/xls/compound_file.h"
#include "engine/byteorder.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <functional>

namespace {

// ---- Real files ----

class RealFile : public ::testing::TestWithParam<const char *> {};

TEST_P(RealFile, ReadsWhatXlrdReads)
{
    const std::string path = fixture(GetParam());
    XlsWorkbook book;
    std::string error;
    ASSERT_TRUE(book.load(path, error)) << error;
    std::string warnings;
    const std::string expected = oracle("xlrd", path, warnings);
    ASSERT_FALSE(expected.empty()) << warnings;
    EXPECT_EQ(dump(book), expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealFile,
                         ::testing::Values("Formate.xls", "issue20.xls", "ragged.xls", "profiles.xls",
                                           "formula_test_sjmachin.xls"));

TEST(RealFile, KeepsTheStoredFormOfTexts)
{
    XlsWorkbook book;
    std::string error;
    ASSERT_TRUE(book.load(fixture("Formate.xls"), error)) << error;
    // "Blätt1" fits single bytes and is stored so; the Cyrillic text of the other file cannot be.
    EXPECT_FALSE(book.sheet(0)->nameIsWide());
    EXPECT_EQ(book.sheet(0)->narrowName(), "Bl\xe4tt1");
    ASSERT_TRUE(book.load(fixture("formula_test_sjmachin.xls"), error)) << error;
    const XlsCell *cyrillic = book.sheet(0)->find(1, 1);
    ASSERT_NE(cyrillic, nullptr);
    EXPECT_TRUE(cyrillic->isWide());
}

TEST(RealFile, DamagedFileFailsAndKeepsTheWorkbook)
{
    XlsWorkbook book;
    book.create(2);
    std::string error;
    EXPECT_FALSE(book.load(fixture("corrupted_error.xls"), error));
    // Its mini stream's chain runs on into the sectors of the workbook stream.
    EXPECT_NE(error.find("runs on into sectors of another part"), std::string::npos) << error;
    EXPECT_EQ(book.sheetCount(), 2);
    EXPECT_FALSE(book.load("/nonexistent/folder/book.xls", error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
}

TEST(RealFile, ReadsWhatXlwtWrote)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("xlwt.xls").toStdString();
    std::string warnings;
    oracle("xlwt", path, warnings);
    ASSERT_TRUE(warnings.empty()) << warnings;
    EXPECT_GE(sst_continuations(path), 1) << "xlwt's shared-string table no longer needs CONTINUE records";
    XlsWorkbook book;
    std::string error;
    ASSERT_TRUE(book.load(path, error)) << error;
    EXPECT_EQ(dump(book), oracle("xlrd", path, warnings));
    ASSERT_EQ(book.sheetCount(), 3);
    EXPECT_EQ(book.sheet(0)->find(2, 0)->number(), -12345);
    EXPECT_EQ(book.sheet(2)->rows(), 65536);
    EXPECT_EQ(book.sheet(2)->cols(), 256);
}

// Files that spreadsheet programs write: each rewrites a workbook of ours with its own writer (its own
// shared-string table and CONTINUE records, packed numbers, formats and styles), and we must read what
// xlrd reads, which is also what we wrote. A program that is not installed is skipped.
struct OtherProgram {
    const char *name;
    const char *executable;
    // The shell command that converts `in` into `out`; `dir` is a folder of its own for the program.
    std::string (*command)(const std::string &in, const std::string &out, const std::string &dir);
};

const OtherProgram OTHER_PROGRAMS[] = {
    {"gnumeric", "ssconvert",
     [](const std::string &in, const std::string &out, const std::string &) {
         return "ssconvert --export-type=Gnumeric_Excel:excel_biff8 " + quoted(in) + " " + quoted(out);
     }},
    {"LibreOffice", "soffice",
     [](const std::string &in, const std::string &out, const std::string &dir) {
         // soffice names its result after the input: the input gets the output's name in another folder.
         const std::string renamed = dir + "/in/" + out.substr(out.rfind('/') + 1);
         return "mkdir -p " + quoted(dir + "/in") + " && cp " + quoted(in) + " " + quoted(renamed) +
                " && soffice --headless --norestore -env:UserInstallation=file://" + dir +
                "/profile --convert-to 'xls:MS Excel 97' --outdir " + quoted(out.substr(0, out.rfind('/'))) + " " +
                quoted(renamed);
     }},
};

class OtherProgramFile : public ::testing::TestWithParam<OtherProgram> {};

TEST_P(OtherProgramFile, ReadsWhatXlrdReads)
{
    const OtherProgram &program = GetParam();
    if (run_command(std::string("command -v ") + program.executable + " >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << program.name << " is not installed";
    XlsWorkbook ours;
    ours.create(2);
    ASSERT_TRUE(ours.renameSheet(1, std::u16string(u"\u03a9mega")));
    for (int r = 0; r < 1500; ++r) {
        XlsSheet &s = *ours.sheet(r % 3 == 0 ? 1 : 0);
        s.cell(r, 0)->setNarrow("row " + std::to_string(r) + " \xe4");
        s.cell(r, 1)->setWide(u"\u0416 " + std::u16string(size_t(r % 17), u'\u044f'));
        s.cell(r, 2)->setNumber(r);        // an integer, which programs pack into an RK record
        s.cell(r, 3)->setNumber(r * 0.25 + 0.1);
    }
    QTemporaryDir dir;
    const std::string in = dir.filePath("ours.xls").toStdString();
    const std::string out = dir.filePath("theirs.xls").toStdString();
    ASSERT_TRUE(ours.save(in));
    const ProcessResult converted =
        run_command(program.command(in, out, dir.filePath("program").toStdString()) + " >/dev/null 2>&1");
    ASSERT_EQ(converted.status, 0) << program.name << " failed to write the file";
    EXPECT_GE(sst_continuations(out), 1) << program.name << " wrote no CONTINUE records";

    XlsWorkbook theirs;
    std::string error;
    ASSERT_TRUE(theirs.load(out, error)) << error;
    std::string warnings;
    EXPECT_EQ(dump(theirs), oracle("xlrd", out, warnings)) << warnings;
    EXPECT_EQ(dump(theirs), dump(ours));
}

INSTANTIATE_TEST_SUITE_P(Programs, OtherProgramFile, ::testing::ValuesIn(OTHER_PROGRAMS),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Files we write ----

// `sha256` is the hash of the bytes the case is written as: the writer may grow faster, but the file a
// reader sees stays the one xlrd, gnumeric and LibreOffice were checked against.
struct WrittenCase {
    const char *name;
    std::function<void(XlsWorkbook &)> fill;
    const char *sha256;
};

std::u16string u16(const char16_t *s) { return s; }

const WrittenCase WRITTEN_CASES[] = {
    {"two sheets of text and numbers (mini stream)",
     [](XlsWorkbook &b) {
         b.create(2);
         XlsSheet &s = *b.sheet(0);
         s.cell(0, 0)->setNarrow("Name");
         s.cell(0, 1)->setNumber(3.5);
         s.cell(1, 0)->setNarrow("Gr\xfc\xdf"
                                 "e");                 // single-byte form of Latin-1 text
         s.cell(1, 1)->setWide(u16(u"\u03a9\u03bc\u03ad\u03b3\u03b1 \u20ac")); // needs two bytes
         s.cell(2, 0)->setNumber(-1e-300);
         s.cell(2, 1)->setNumber(123456789012345678.0);
         s.cell(3, 3)->setNarrow("");
         b.sheet(1)->cell(4, 2)->setNumber(0.1);
     },
     "857c549814614f6ca14ed163957b9c9c6b9dc3b6efbb60b20920cb6e828150f6"},
    {"one sheet over many sectors",
     [](XlsWorkbook &b) {
         b.create(1);
         for (int r = 0; r < 400; ++r)
             for (int c = 0; c < 5; ++c)
                 b.sheet(0)->cell(r, c)->setNumber(r * 5 + c + 0.5);
     },
     "cdd0e6af0adb0dd10264e4d361048e8425eee0f36f756d62cb35016efa070bd7"},
    {"shared texts continued over several records",
     [](XlsWorkbook &b) {
         b.create(3);
         for (int i = 0; i < 3000; ++i)
             b.sheet(0)->cell(i, 0)->setNarrow("text number " + std::to_string(i));
         // Wide texts longer than one record: their characters continue in the next one.
         std::u16string wide;
         for (int i = 0; i < 5000; ++i)
             wide.push_back(char16_t(0x410 + i % 32));
         b.sheet(1)->cell(0, 0)->setWide(wide);
         b.sheet(1)->cell(1, 0)->setWide(wide + u"!");
         b.sheet(1)->cell(2, 0)->setNarrow(std::string(20000, 'x'));
         b.sheet(2)->cell(0, 0)->setNarrow("text number 7"); // shared with the first sheet
     },
     "0ccd24dd15acfc122cfb34c22eca90204d889c5aedc5088949c4120f40bea890"},
    {"cells at the edges of the grid",
     [](XlsWorkbook &b) {
         b.create(1);
         b.sheet(0)->cell(65535, 255)->setNarrow("corner");
         b.sheet(0)->cell(0, 255)->setNumber(1);
         b.sheet(0)->cell(65535, 0)->setNumber(2);
     },
     "8489a23c2b0f8c460af773ed5d44dca7a95b9cdc2681b325b9b8f7c14969a535"},
    {"renamed sheets with wide and narrow names",
     [](XlsWorkbook &b) {
         b.create(3);
         ASSERT_TRUE(b.renameSheet(0, std::string("Bl\xe4tt")));
         ASSERT_TRUE(b.renameSheet(1, u16(u"\u0394\u03b5\u03b4\u03bf\u03bc\u03ad\u03bd\u03b1")));
         b.sheet(2)->cell(0, 0)->setNumber(42);
     },
     "2b165c4f3acd232300c2f1409a327759a98d2e90d04c772df2c809c1312d0925"},
    {"a table of numbers and texts with a large shared-string index",
     [](XlsWorkbook &b) {
         b.create(2);
         for (int r = 0; r < 3000; ++r)
             for (int c = 0; c < 10; ++c) {
                 XlsCell &cell = *b.sheet(c < 8 ? 0 : 1)->cell(r, c);
                 if (c % 2 == 0)
                     cell.setNumber(r * 0.5 + c);
                 else if (c == 7)
                     cell.setWide(u"\u0416 " + std::u16string(size_t(r % 13), u'\u00e9'));
                 else
                     cell.setNarrow("row " + std::to_string(r) + " col " + std::to_string(c));
             }
     },
     "18003002ec5ee5f5662a4f8f74e5223515610fa2d765fafcc10fd603d4826538"},
};

class Written : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(Written, ReadByXlrdGnumericAndUs)
{
    XlsWorkbook book;
    GetParam().fill(book);
    const std::string expected = dump(book);
    QTemporaryDir dir;
    const std::string path = dir.filePath("ours.xls").toStdString();
    ASSERT_TRUE(book.save(path));

    std::string warnings;
    EXPECT_EQ(oracle("xlrd", path, warnings), expected);
    EXPECT_EQ(warnings, "") << "xlrd warned";
    EXPECT_EQ(oracle("gnumeric", path, warnings), expected);
    EXPECT_EQ(warnings, "");

    XlsWorkbook back;
    std::string error;
    ASSERT_TRUE(back.load(path, error)) << error;
    EXPECT_EQ(dump(back), expected);
}

TEST_P(Written, BytesStayTheSame)
{
    XlsWorkbook book;
    GetParam().fill(book);
    const std::vector<uint8_t> bytes = book.serialize();
    const QByteArray hash =
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256);
    EXPECT_EQ(hash.toHex().toStdString(), GetParam().sha256);
    // What save puts on disk is what serialize gives.
    QTemporaryDir dir;
    const std::string path = dir.filePath("ours.xls").toStdString();
    ASSERT_TRUE(book.save(path));
    EXPECT_EQ(read_all(path), bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, Written, ::testing::ValuesIn(WRITTEN_CASES),
                         [](const auto &info) {
                             std::string n;
                             for (const char *p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(Written, SharedTextsCutAtEveryKindOfRecordBoundaryAreReadByXlrd)
{
    // Texts of every length from 0 to 400 characters, narrow and wide in turn, make the SST and CONTINUE
    // records end at every kind of place: inside and right after a text's header, between characters of
    // either form, and one byte short of a wide character.
    XlsWorkbook book;
    book.create(1);
    for (int n = 0; n <= 400; ++n) {
        book.sheet(0)->cell(2 * n, 0)->setNarrow(std::string(size_t(n), char(0xC0 + n % 32)));
        book.sheet(0)->cell(2 * n + 1, 1)->setWide(std::u16string(size_t(n), char16_t(0x410 + n % 32)));
    }
    QTemporaryDir dir;
    const std::string path = dir.filePath("ours.xls").toStdString();
    ASSERT_TRUE(book.save(path));
    EXPECT_GE(sst_continuations(path), 25);
    std::string warnings;
    EXPECT_EQ(oracle("xlrd", path, warnings), dump(book));
    EXPECT_EQ(warnings, "");
    XlsWorkbook back;
    std::string error;
    ASSERT_TRUE(back.load(path, error)) << error;
    EXPECT_EQ(dump(back), dump(book));
}

TEST(Written, WideTextStaysWideAndNarrowStaysNarrow)
{
    XlsWorkbook book;
    book.create(1);
    book.sheet(0)->cell(0, 0)->setWide(u"abc");
    book.sheet(0)->cell(0, 1)->setNarrow("abc");
    XlsWorkbook back;
    std::string error;
    const std::vector<uint8_t> bytes = book.serialize();
    ASSERT_TRUE(back.parse(bytes.data(), bytes.size(), error)) << error;
    EXPECT_TRUE(back.sheet(0)->find(0, 0)->isWide());
    EXPECT_TRUE(back.sheet(0)->find(0, 1)->isNarrow());
}

TEST(Written, TextsAreCutToWhatACellHolds)
{
    // The file counts a text's characters in 16 bits: a longer text would corrupt the table.
    XlsWorkbook book;
    book.create(1);
    book.sheet(0)->cell(0, 0)->setNarrow(std::string(70000, 'n'));
    std::u16string wide(XLS_MAX_TEXT - 1, u'w');
    wide += u"\U0001F600"; // a surrogate pair across the limit is dropped whole
    book.sheet(0)->cell(0, 1)->setWide(wide);
    EXPECT_EQ(book.sheet(0)->find(0, 0)->narrow()->size(), XLS_MAX_TEXT);
    EXPECT_EQ(book.sheet(0)->find(0, 1)->wide()->size(), XLS_MAX_TEXT - 1);
    const std::vector<uint8_t> bytes = book.serialize();
    XlsWorkbook back;
    std::string error;
    ASSERT_TRUE(back.parse(bytes.data(), bytes.size(), error)) << error;
    EXPECT_EQ(dump(back), dump(book));
}

TEST(Written, SaveFailsWithoutSheetsOrFolderAndLeavesNothing)
{
    QTemporaryDir dir;
    XlsWorkbook book;
    const std::string path = dir.filePath("none.xls").toStdString();
    EXPECT_FALSE(book.save(path)); // no sheets
    book.create(1);
    EXPECT_FALSE(book.save(dir.filePath("missing/none.xls").toStdString()));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// ---- The compound file alone ----

std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t((i * 7 + i / 511) & 0xFF);
    return v;
}

TEST(CompoundFile, StreamsReadByXlrdsCompoundReader)
{
    // 8 MB needs more FAT sectors than the header lists: the DIFAT chain is used.
    const std::vector<cfb::Stream> streams = {
        {u"Workbook", pattern(8u << 20)}, {u"Small", pattern(100)},   {u"Exactly4096", pattern(4096)},
        {u"Empty", {}},                   {u"a", pattern(4095)},
    };
    const std::vector<uint8_t> file = cfb::write_file(streams);
    EXPECT_EQ((file.size() - 512) % 512, 0u);
    QTemporaryDir dir;
    const std::string path = dir.filePath("streams.cfb").toStdString();
    write_all(path, file);
    std::string warnings;
    EXPECT_EQ(oracle("compdoc", path, warnings, "Workbook Small Exactly4096 Empty a"),
              "Workbook 8388608 pattern\nSmall 100 pattern\nExactly4096 4096 pattern\nEmpty 0 pattern\n"
              "a 4095 pattern\n");
    EXPECT_EQ(warnings, "");
    for (const cfb::Stream &s : streams) {
        std::vector<uint8_t> back;
        std::string error;
        ASSERT_TRUE(cfb::read_stream(file.data(), file.size(), s.name, back, error)) << error;
        EXPECT_EQ(back, s.data);
    }
    std::vector<uint8_t> back;
    std::string error;
    EXPECT_FALSE(cfb::read_stream(file.data(), file.size(), u"Missing", back, error));
    EXPECT_TRUE(cfb::read_stream(file.data(), file.size(), u"WORKBOOK", back, error)); // names ignore case
}

// Damaged compound files: every one fails with the reason, none crashes. The file has a stream of 3 KB
// (in the mini stream) and one of 6 KB; our writer lays it out as: FAT (sector 0), directory (1), mini
// FAT (2), mini stream (3 to 8), the big stream (9 to 20).
struct Damage {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> apply;
    const char16_t *stream;
    const char *reason;
};

uint8_t *sector(std::vector<uint8_t> &f, uint32_t s) { return f.data() + 512 + size_t(s) * 512; }

const Damage DAMAGES[] = {
    {"cut inside the header", [](auto &f) { f.resize(300); }, u"Big", "shorter than the compound-file header"},
    {"no signature", [](auto &f) { f[0] = 'X'; }, u"Big", "signature"},
    {"wrong byte order", [](auto &f) { store_u16(f.data() + 0x1C, 0xFEFF); }, u"Big", "byte-order"},
    {"version 4 with 512-byte sectors", [](auto &f) { store_u16(f.data() + 0x1A, 4); }, u"Big", "sector shift"},
    {"more FAT sectors than the file has", [](auto &f) { store_u32(f.data() + 0x2C, 1000); }, u"Big",
     "number of FAT sectors"},
    {"FAT sector past the end", [](auto &f) { store_u32(f.data() + 0x4C, 5000); }, u"Big",
     "FAT sector number lies past"},
    {"big stream's chain loops", [](auto &f) { store_u32(sector(f, 0) + 4 * 12, 10); }, u"Big", "chain loops"},
    {"big stream's chain leaves the file", [](auto &f) { store_u32(sector(f, 0) + 4 * 12, 0x00FFFFF0); },
     u"Big", "past its end"},
    {"big stream's chain ends early", [](auto &f) { store_u32(sector(f, 0) + 4 * 12, 0xFFFFFFFE); }, u"Big",
     "shorter than its size"},
    {"big stream larger than the file", [](auto &f) { store_u32(sector(f, 1) + 2 * 128 + 120, 0x7FFFFFFF); },
     u"Big", "larger than the file"},
    {"directory chain loops", [](auto &f) { store_u32(sector(f, 0) + 4 * 1, 1); }, u"Big", "directory chain loops"},
    {"directory tree loops", [](auto &f) { store_u32(sector(f, 1) + 128 + 68, 1); store_u32(sector(f, 1) + 128 + 72, 1); },
     u"Big", "directory tree loops"},
    {"directory link past the end", [](auto &f) { store_u32(sector(f, 1) + 76, 77); }, u"Big",
     "past the directory's end"},
    {"first entry not the root", [](auto &f) { sector(f, 1)[66] = 1; }, u"Big", "root storage"},
    {"mini stream chain loops", [](auto &f) { store_u32(sector(f, 2) + 4 * 3, 2); }, u"Small", "mini stream chain loops"},
    {"mini stream chain past its end", [](auto &f) { store_u32(sector(f, 2) + 4 * 3, 900); }, u"Small",
     "mini stream chain names a sector past"},
    {"mini FAT missing", [](auto &f) { store_u32(f.data() + 0x3C, 0xFFFFFFFE); }, u"Small", "past its end"},
    {"stream missing", [](auto &) {}, u"Missing", "no stream of the wanted name"},
    {"stream starts in the FAT", [](auto &f) { store_u32(sector(f, 1) + 2 * 128 + 116, 0); }, u"Big",
     "stream shares a sector"},
    {"chain runs on into the mini stream", [](auto &f) { store_u32(sector(f, 0) + 4 * 20, 3); }, u"Big",
     "runs on into sectors of another part"},
    {"mini stream container cross-linked while the big stream is read",
     [](auto &f) { store_u32(sector(f, 0) + 4 * 8, 9); }, u"Big", "runs on into sectors of another part"},
};

class DamagedCompound : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedCompound, FailsWithTheReason)
{
    std::vector<uint8_t> file = cfb::write_file({{u"Small", pattern(3000)}, {u"Big", pattern(6000)}});
    ASSERT_EQ(file.size(), 512u + 21 * 512);
    GetParam().apply(file);
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(cfb::read_stream(file.data(), file.size(), GetParam().stream, out, error));
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedCompound, ::testing::ValuesIn(DAMAGES), [](const auto &info) {
    std::string n;
    for (const char *p = info.param.name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

TEST(CompoundFile, LastSectorCutShortReadsAsZeros)
{
    // Some programs end the file right after the last byte of data.
    std::vector<uint8_t> file = cfb::write_file({{u"Big", pattern(5000)}});
    file.resize(file.size() - 100);
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(cfb::read_stream(file.data(), file.size(), u"Big", out, error)) << error;
    EXPECT_EQ(out, pattern(5000));
}

// ---- Hand-made BIFF8 streams: what the reader understands, and records that lie ----

struct Le {
    std::vector<uint8_t> v;
    Le &u8(uint8_t x)
    {
        v.push_back(x);
        return *this;
    }
    Le &u16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
    Le &u32(uint32_t x) { return u16(uint16_t(x)).u16(uint16_t(x >> 16)); }
    Le &f64(double d)
    {
        uint8_t b[8];
        store_f64(b, d);
        v.insert(v.end(), b, b + 8);
        return *this;
    }
    Le &bytes(const std::string &s)
    {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
};

std::vector<uint8_t> rec(uint16_t type, const std::vector<uint8_t> &data)
{
    Le r;
    r.u16(type).u16(uint16_t(data.size()));
    r.v.insert(r.v.end(), data.begin(), data.end());
    return r.v;
}

std::vector<uint8_t> bof(uint16_t kind, uint16_t version = 0x0600)
{
    return rec(0x0809, Le().u16(version).u16(kind).u16(0).u16(0).u32(0).u32(0).v);
}

// A workbook of one sheet named "S": extra globals records before the sheet list, the sheet's records
// between its BOF and EOF. `offsetDelta` moves the sheet entry's offset.
std::vector<uint8_t> handmade(const std::vector<std::vector<uint8_t>> &globals,
                              const std::vector<std::vector<uint8_t>> &cells, int64_t offsetDelta = 0,
                              bool sheetEof = true)
{
    std::vector<uint8_t> g = bof(0x0005);
    for (const auto &r : globals)
        g.insert(g.end(), r.begin(), r.end());
    const size_t entry = g.size() + 4;
    const auto sheetEntry = rec(0x0085, Le().u32(0).u8(0).u8(0).u8(1).u8(0).bytes("S").v);
    g.insert(g.end(), sheetEntry.begin(), sheetEntry.end());
    const auto eof = rec(0x000A, {});
    g.insert(g.end(), eof.begin(), eof.end());
    store_u32(g.data() + entry, uint32_t(int64_t(g.size()) + offsetDelta));
    const auto sb = bof(0x0010);
    g.insert(g.end(), sb.begin(), sb.end());
    for (const auto &r : cells)
        g.insert(g.end(), r.begin(), r.end());
    if (sheetEof)
        g.insert(g.end(), eof.begin(), eof.end());
    return cfb::write_file({{u"Workbook", g}});
}

std::vector<uint8_t> cell_head(uint16_t r, uint16_t c) { return Le().u16(r).u16(c).u16(15).v; }

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Biff, ValueRecordsAndTheirForms)
{
    // The shared-string table: "ab" narrow, then a text whose first two characters are single bytes in
    // the SST record and whose rest continues, two bytes each, in a CONTINUE record with its own option
    // byte; then a rich text with two runs and an extension block, split inside its runs.
    const auto sst = rec(0x00FC, Le().u32(3).u32(3).u16(2).u8(0).bytes("ab").u16(4).u8(0).bytes("xy").v);
    const auto cont1 = rec(0x003C, Le().u8(1).u16(0x416).u16(0x42F).u16(4).u8(0x0C).u16(2).u32(3).bytes("rich").u32(0).v);
    const auto cont2 = rec(0x003C, Le().u32(0).bytes("ext").v);
    const std::vector<std::vector<uint8_t>> cells = {
        rec(0x00FD, cell_head(0, 0) + Le().u32(0).v),                         // LABELSST "ab"
        rec(0x00FD, cell_head(0, 1) + Le().u32(1).v),                         // LABELSST "xyЖЯ"
        rec(0x00FD, cell_head(0, 2) + Le().u32(2).v),                         // LABELSST "rich"
        rec(0x0203, cell_head(1, 0) + Le().f64(-2.5).v),                       // NUMBER
        rec(0x027E, cell_head(1, 1) + Le().u32((uint32_t(-7) << 2) | 2).v),     // RK integer
        rec(0x027E, cell_head(1, 2) + Le().u32((12345u << 2) | 3).v),           // RK integer / 100
        rec(0x027E, cell_head(1, 3) + Le().u32(0x3FF80000u).v),                 // RK double 1.5
        rec(0x00BD, Le().u16(2).u16(1).u16(15).u32((5u << 2) | 2).u16(15).u32(0x3FF80001u).u16(2).v), // MULRK
        rec(0x0204, cell_head(3, 0) + Le().u16(3).u8(1).u16(0x3A9).u16('m').u16('!').v), // LABEL, wide
        rec(0x0205, cell_head(3, 1) + Le().u8(1).u8(0).v),                    // BOOLERR true
        rec(0x0205, cell_head(3, 2) + Le().u8(7).u8(1).v),                    // BOOLERR error: no value
        rec(0x0006, cell_head(4, 0) + Le().f64(9.75).u16(0).u32(0).u16(0).v), // FORMULA number
        rec(0x0006, cell_head(4, 1) + Le().u8(0).u8(0).u32(0).u16(0xFFFF).u16(0).u32(0).u16(0).v), // text
        rec(0x04BC, Le().u32(0).v),                                            // a shared formula between
        rec(0x0207, Le().u16(3).u8(0).bytes("fml").v),                         // STRING: the formula's text
        rec(0x0006, cell_head(4, 2) + Le().u8(1).u8(0).u8(1).u8(0).u16(0).u16(0xFFFF).u16(0).u32(0).u16(0).v),
        rec(0x0203, cell_head(5, 300) + Le().f64(1).v),                        // a column BIFF8 lacks: skipped
        bof(0x0020) + rec(0x0203, cell_head(6, 0) + Le().f64(99).v) + rec(0x000A, {}), // an embedded chart
    };
    const std::vector<uint8_t> file = handmade({sst, cont1, cont2}, cells);
    XlsWorkbook book;
    std::string error;
    ASSERT_TRUE(book.parse(file.data(), file.size(), error)) << error;
    EXPECT_EQ(dump(book), "sheet S\n"
                          "0 0 t ab\n0 1 t xy\xd0\x96\xd0\xaf\n0 2 t rich\n"
                          "1 0 n -2.5\n1 1 n -7\n1 2 n 123.45\n1 3 n 1.5\n"
                          "2 1 n 5\n2 2 n 0.014999999999999999\n"
                          "3 0 t \xce\xa9m!\n3 1 n 1\n"
                          "4 0 n 9.75\n4 1 t fml\n4 2 n 1\n");
    EXPECT_TRUE(book.sheet(0)->find(0, 1)->isWide());
    EXPECT_TRUE(book.sheet(0)->find(0, 0)->isNarrow());
    EXPECT_EQ(book.sheet(0)->rows(), 5);
}

struct BadBiff {
    const char *name;
    std::function<std::vector<uint8_t>()> file;
    const char *reason;
};

const BadBiff BAD_BIFFS[] = {
    {"record past the stream end",
     [] { return handmade({}, {Le().u16(0x0203).u16(400).v}); }, "runs past the end of the workbook stream"},
    {"sheet without EOF", [] { return handmade({}, {}, 0, false); }, "ends without its EOF record"},
    {"shared-string count lies",
     [] { return handmade({rec(0x00FC, Le().u32(1).u32(0x7FFFFFFF).u16(1).u8(0).bytes("a").v)}, {}); },
     "counts more texts"},
    {"shared text runs past its table",
     [] { return handmade({rec(0x00FC, Le().u32(1).u32(1).u16(500).u8(0).bytes("short").v)}, {}); },
     "shared text 0 runs past"},
    {"shared text with half a wide character",
     [] { return handmade({rec(0x00FC, Le().u32(1).u32(1).u16(2).u8(1).u16('a').u8('b').v)}, {}); },
     "shared text 0 runs past"},
    {"text cell names a missing shared text", [] { return handmade({}, {rec(0x00FD, cell_head(0, 0) + Le().u32(0).v)}); },
     "names a shared text the table does not hold"},
    {"sheet entry past the stream", [] { return handmade({}, {}, 100000); }, "points past the end"},
    {"sheet entry at no BOF", [] { return handmade({}, {}, 4); }, "does not point at a BIFF8 BOF"},
    {"encrypted", [] { return handmade({rec(0x002F, Le().u16(1).v)}, {}); }, "encrypted"},
    {"BIFF5", [] { return cfb::write_file({{u"Workbook", bof(0x0005, 0x0500)}}); }, "not in the BIFF8 format"},
    {"no Workbook stream", [] { return cfb::write_file({{u"Book", bof(0x0005, 0x0500)}}); }, "no stream"},
    {"short number record", [] { return handmade({}, {rec(0x0203, cell_head(0, 0))}); }, "NUMBER) is too short"},
    {"MULRK of a wrong length", [] { return handmade({}, {rec(0x00BD, Le().u16(0).u16(0).u16(15).v)}); },
     "MULRK) has a wrong length"},
    {"label text past its record", [] { return handmade({}, {rec(0x0204, cell_head(0, 0) + Le().u16(9).u8(0).v)}); },
     "text runs past its record"},
};

class BadBiffFile : public ::testing::TestWithParam<BadBiff> {};

TEST_P(BadBiffFile, FailsWithTheReason)
{
    const std::vector<uint8_t> file = GetParam().file();
    XlsWorkbook book;
    book.create(1);
    std::string error;
    EXPECT_FALSE(book.parse(file.data(), file.size(), error));
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    EXPECT_EQ(book.sheetCount(), 1); // the workbook is left as it was
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBiffFile, ::testing::ValuesIn(BAD_BIFFS), [](const auto &info) {
    std::string n;
    for (const char *p = info.param.name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// ---- Sheets, names and the grid ----

TEST(Sheets, CreateNamesTheSheets)
{
    XlsWorkbook book;
    book.create(3);
    ASSERT_EQ(book.sheetCount(), 3);
    EXPECT_EQ(book.sheet(2)->narrowName(), "Sheet3");
    EXPECT_EQ(book.sheet(3), nullptr);
    EXPECT_EQ(book.sheet(-1), nullptr);
    book.create(0);
    EXPECT_EQ(book.sheetCount(), 0);
}

TEST(Sheets, RenameFollowsTheRulesOfSpreadsheetPrograms)
{
    // Sheet 1 is renamed in a workbook whose sheets are "Sheet1" (or `first`, when given) and "Sheet2".
    struct Case {
        std::u16string name;
        bool ok;
        std::u16string first;
    };
    const Case cases[] = {
        {u"Data", true, {}},
        {u"x", true, {}},
        {std::u16string(31, u'a'), true, {}},
        {std::u16string(32, u'a'), false, {}},
        {u"", false, {}},
        {u"a:b", false, {}},
        {u"a\\b", false, {}},
        {u"a/b", false, {}},
        {u"a?b", false, {}},
        {u"a*b", false, {}},
        {u"a[b", false, {}},
        {u"a]b", false, {}},
        {u"sheet1", false, {}}, // another sheet's name, ignoring case
        {u"SHEET2", false, {}}, // its own name counts too
        {u"\u00e4RGER", true, {}},
        {u"\u00e4RGER", false, u"\u00c4rger"},
        {u"\u0436\u0423\u041a", true, {}},
        {u"\u0436\u0423\u041a", false, u"\u0416\u0443\u043a"},
    };
    for (const Case &c : cases) {
        XlsWorkbook book;
        book.create(2);
        if (!c.first.empty()) {
            ASSERT_TRUE(book.renameSheet(0, c.first));
        }
        EXPECT_EQ(book.renameSheet(1, c.name), c.ok) << utf8(c.name);
        EXPECT_EQ(book.sheet(1)->wideName(), c.ok ? c.name : u"Sheet2");
    }
    // A narrow name is compared by its characters with wide ones.
    XlsWorkbook book;
    book.create(2);
    ASSERT_TRUE(book.renameSheet(0, std::u16string(u"\u00c4b")));
    EXPECT_FALSE(book.renameSheet(1, std::string("\xe4"
                                                 "B")));
}

TEST(Sheets, GridGrowsToEveryCellMadeAndKeepsItsSizeWhenErased)
{
    XlsSheet s;
    EXPECT_EQ(s.rows(), 0);
    EXPECT_EQ(s.cell(2, 3)->isEmpty(), true);
    EXPECT_EQ(s.rows(), 3);
    EXPECT_EQ(s.cols(), 4);
    s.cell(0, 0)->setNumber(5);
    EXPECT_EQ(s.find(7, 7), nullptr);
    EXPECT_EQ(s.rows(), 3); // find does not grow the grid
    ASSERT_NE(s.cell(65535, 255), nullptr);
    EXPECT_EQ(s.rows(), 65536);
    EXPECT_EQ(s.cols(), 256);
    for (auto [r, c] : {std::pair{-1, 0}, {0, -1}, {65536, 0}, {0, 256}})
        EXPECT_EQ(s.cell(r, c), nullptr) << r << "," << c;
    s.eraseAll();
    EXPECT_TRUE(s.find(0, 0)->isEmpty());
    EXPECT_EQ(s.rows(), 65536);
}

} // namespace
