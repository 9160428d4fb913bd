// The ZDD records against hand-written bytes of the file layout, and the extension-block chain.
#include "zdd_fixture.h"

#include "recorder/files/zdd_format.h"

#include <QFile>

#include <cstring>

using namespace zddfix;

namespace {

// A 36-byte header with every field distinct.
const char *HEADER_HEX = "4AFC 00A6 0024 02 03 00001234 12345600 24129500 0300 0028 006E 0506 0007 0008 0016 0002";

TEST(ZddRecords, FileHeaderFieldsAreBigEndianAtTheirOffsets)
{
    const QByteArray b = hex(HEADER_HEX);
    ASSERT_EQ(b.size(), 36);
    // The record starts zeroed, so a field that the conversion skipped would show up as 0 against
    // the distinct values of the header text.
    FILEHD h{};
    _cpy_fhd(reinterpret_cast<const uint8_t *>(b.constData()), h, 36);
    EXPECT_EQ(h.sync, 0x4AFC);
    EXPECT_EQ(h.hdlen, 0xA6);
    EXPECT_EQ(h.chnoff, 36);
    EXPECT_EQ(h.header, 2);
    EXPECT_EQ(h.blksiz, 3);
    EXPECT_EQ(h.filelen, 0x1234u);
    EXPECT_EQ(h.rstime, 0x12345600u);
    EXPECT_EQ(h.rsdate, 0x24129500u);
    EXPECT_EQ(h.scnrte, 768);
    EXPECT_EQ(h.chdlen, 40);
    EXPECT_EQ(h.swvers, 110);
    EXPECT_EQ(h.hwvers, 0x0506);
    EXPECT_EQ(h.patid, 7);
    EXPECT_EQ(h.recsnum, 8);
    EXPECT_EQ(h.vgrafvers, 22);
    EXPECT_EQ(h.hdrsvd2, 2);

    uint8_t out[36] = {};
    // The overload with the arguments swapped writes the record back. Comparing all 36 bytes
    // catches a field that is read and written at the same wrong width, which single field checks
    // could miss.
    _cpy_fhd(h, out, 36);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(out), 36), b);
}

TEST(ZddRecords, ShortHeaderLeavesTheFieldsPastScnrteAlone)
{
    const QByteArray b = hex(HEADER_HEX);
    FILEHD h{};
    // The two presets differ from the 40 and 2 in the bytes, so they survive only if the
    // conversion really stops at byte 22, just after scnrte.
    h.chdlen = 999;
    h.hdrsvd2 = 77;
    _cpy_fhd(reinterpret_cast<const uint8_t *>(b.constData()), h, 22);
    EXPECT_EQ(h.scnrte, 768);
    EXPECT_EQ(h.chdlen, 999);
    EXPECT_EQ(h.hdrsvd2, 77);
    uint8_t out[36];
    // The filler 0xEE differs from the 0x00 that the high byte of chdlen would put at offset 22,
    // so one byte is enough to detect an overrun.
    std::memset(out, 0xEE, sizeof out);
    _cpy_fhd(h, out, 22);
    EXPECT_EQ(out[22], 0xEE) << "a 22-byte header writes nothing past scnrte";
}

TEST(ZddRecords, ExtendedChannelHeaderKeepsFlagBytesAndComment)
{
    // The full form is built from four parts: the 40-byte channel header, a 40-byte extension, 16
    // reserved words (64 bytes) and a 128-byte comment, 272 bytes in all.
    QByteArray b = hex("4543473120 20 75560000 " // name "ECG1  ", unit "uV"
                       "01 01 02 03 04 05 FFFE 0800 0003 0004 00000010 00000020 FFF0 10 20 0102 0304");
    ASSERT_EQ(b.size(), 40);
    // E_CHANHD: range 100.0, ticks 1.0 and 2.0, offset -1.5, F_TMPOFF -2, flag bytes 01 40, ..., map 500/250
    b += hex("42C80000 3F800000 40000000 BFC00000 FFFE 0140 0000 0000 01F4 00FA 00000001 00000002 03 04 0005");
    // The reserved words are numbered 0 to 15, so checking the last one proves that the whole run
    // was converted and that the comment starts where it should.
    for (int i = 0; i < 16; ++i)
        be32(b, uint32_t(i));
    QByteArray comment(128, '\0');
    std::memcpy(comment.data(), "a comment", 9);
    b += comment;
    ASSERT_EQ(b.size(), 272);

    EF_CHANHD c{};
    _cpy_chd(reinterpret_cast<const uint8_t *>(b.constData()), c, 272);
    EXPECT_EQ(std::string(c.head.F_CHNAME, 4), "ECG1");
    EXPECT_EQ(c.head.F_DATYPE, 1);
    EXPECT_EQ(c.head.F_TIMMUX, 5);
    // Signed fields are tested with their high bit set: FFFE must come out as -2 and, further
    // down, FFF0 as -16. Reading them as unsigned would give 65534 and 65520.
    EXPECT_EQ(c.head.F_DSCFAC, -2);
    EXPECT_EQ(c.head.F_OFFSET, 0x800);
    EXPECT_EQ(c.head.F_SCALE, 3);
    EXPECT_EQ(c.head.F_FILOFF, 0x10);
    EXPECT_EQ(c.head.F_CHALEN, 0x20);
    EXPECT_EQ(c.head.F_MVALUE, -16);
    EXPECT_EQ(c.head.F_CHFLAG, 0x10);
    EXPECT_EQ(c.head.F_HWAMPL, 0x0102);
    EXPECT_EQ(c.head.F_HWLP, 0x0304);
    EXPECT_FLOAT_EQ(c.ext.F_FYRANGE, 100.0f);
    EXPECT_FLOAT_EQ(c.ext.F_FVTICKS, 2.0f);
    EXPECT_FLOAT_EQ(c.ext.F_FTMPOFF, -1.5f);
    EXPECT_EQ(c.ext.F_TMPOFF, -2);
    EXPECT_EQ(c.ext.F_BFLAGS[0], 0x01) << "flag bytes are not swapped";
    EXPECT_EQ(c.ext.F_BFLAGS[1], 0x40);
    EXPECT_EQ(c.ext.F_XMAP, 500);
    EXPECT_EQ(c.ext.F_YMAP, 250);
    EXPECT_EQ(c.ext.F_LRES1, 1);
    EXPECT_EQ(c.ext.F_MODULE, 3);
    EXPECT_EQ(c.ext.F_PHYSNUM, 4);
    EXPECT_EQ(c.ext.F_HWHP1, 5);
    EXPECT_EQ(c.resvd[15], 15u);
    EXPECT_STREQ(c.comm.COMTXT, "a comment");

    uint8_t out[272];
    _cpy_chd(c, out, 272);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(out), 272), b);
    uint8_t out40[40];
    // The length argument selects how much is written. With 40 the extension, reserved words and
    // comment are left out, which matters because the target here has room for just the first
    // part.
    _cpy_chd(c, out40, 40);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(out40), 40), b.left(40));
}

TEST(ZddRecords, RawChannelHeaderOldFormStopsAfterDrsvd1)
{
    const QByteArray b = hex("414243444546 75560000 86 04 01 00 02 00 0001 8000 0001 0009 1111 22 33 4444 5555 0001 0002 0003 0004");
    ASSERT_EQ(b.size(), 40);
    CHANHD c{};
    _cpy_cchd(reinterpret_cast<const uint8_t *>(b.constData()), c, 40);
    EXPECT_EQ(c.DATYPE, 0x86);
    // The cast compares the bit pattern, so the check holds whether the field is declared signed
    // or unsigned.
    EXPECT_EQ(uint16_t(c.OFFSET), 0x8000);
    EXPECT_EQ(c.DRSVD1, 9);
    EXPECT_EQ(c.MVALUE, 0x1111);
    EXPECT_EQ(c.CHFLAG, 0x22);
    EXPECT_EQ(c.HWLP, 0x5555);
    EXPECT_EQ(c.NRES4, 4);
    CHANHD old{};
    // 24 bytes end right after DRSVD1, which sits at offset 22. MVALUE, the next field, keeps the
    // 0 it was initialised with although the source bytes hold 0x1111.
    _cpy_cchd(reinterpret_cast<const uint8_t *>(b.constData()), old, 24);
    EXPECT_EQ(old.DRSVD1, 9);
    EXPECT_EQ(old.MVALUE, 0);
    uint8_t out[40];
    _cpy_cchd(c, out, 40);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(out), 40), b);
}

TEST(ZddRecords, RawDataLengthByHeaderAndFamily)
{
    struct Case {
        uint16_t chnoff;
        uint32_t filelen;
        uint16_t hdlen;
        uint16_t family;
        int64_t length;
        uint16_t familyAfter;
    };
    // With chnoff 36 the length is simply 10000 - 100 = 9900 and the family becomes 56 whatever it
    // was. With chnoff 22, family 87 is computed the same way and stays. The fourth row gives 4096
    // - 100 + 16384 * 513 = 8408988, and the last gives -4196, since 0xF000 is read as -4096; both
    // leave family 32.
    const Case cases[] = {
        {36, 10000, 100, 56, 9900, 56},
        {36, 10000, 100, 32, 9900, 56},
        {22, 10000, 100, 87, 9900, 87},
        // Low word 0x1000 signed, minus hdlen, plus 16 KB times (byte 2 * 256 + byte 3).
        {22, 0x01021000, 100, 56, 0x1000 - 100 + 16384 * (2 * 256 + 1), 32},
        {22, 0x0000F000, 100, 32, -0x1000 - 100, 32},
    };
    for (const Case &c : cases) {
        FILEHD h{};
        h.chnoff = c.chnoff;
        h.filelen = c.filelen;
        h.hdlen = c.hdlen;
        // getrawlen may change the family through its reference, so it gets a copy and the table
        // of cases stays constant.
        uint16_t family = c.family;
        EXPECT_EQ(getrawlen(h, family), c.length) << c.chnoff << " " << c.filelen;
        EXPECT_EQ(family, c.familyAfter);
    }
}

TEST(ZddRecords, NotesMoveBetweenFileRecordsAndMemory)
{
    ENOTES mem[NUM_NOTES] = {};
    // XP has no place in the file record. A conversion that cleared the whole entry before filling
    // it would wipe this 99.
    mem[0].XP = 99;
    // One note is given and the payload is padded with free entries up to the size of the table,
    // because the conversion runs over the full table. A free entry has the time 0xFFFFFFFF.
    const QByteArray b = notes_payload({{5000, 0x84, 3, "AVG"}}, NUM_NOTES);
    _cpy_not1(reinterpret_cast<const uint8_t *>(b.constData()), mem);
    EXPECT_EQ(mem[0].MS, 5000u);
    EXPECT_EQ(mem[0].FLAGS, 0x84);
    EXPECT_EQ(mem[0].BGCOL, 52);
    EXPECT_EQ(mem[0].RELYP, 10);
    EXPECT_EQ(mem[0].CHAN, 3);
    EXPECT_STREQ(mem[0].TEXT, "AVG");
    EXPECT_EQ(mem[0].XP, 99) << "the geometry is not on file";
    EXPECT_EQ(mem[1].MS, 0xFFFFFFFFu);
    std::vector<uint8_t> out(size_t(NUM_NOTES) * NOTES_BYTES);
    // Writing goes through the same name with the arguments the other way round. The free entries
    // must come back as they were, so the comparison covers the padding too.
    _cpy_not1(mem, out.data());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size())), b);
}

TEST(ZddRecords, TopographicTableRecords)
{
    QByteArray h = hex("4954 0000 0020 0040 0030");
    // The last entry is 0xFFFF to prove that map positions are signed (-1). The second table
    // counts down from 1000, so the two cannot be mixed up unnoticed.
    for (int i = 0; i < 80; ++i)
        be16(h, uint16_t(i == 79 ? 0xFFFF : i));
    for (int i = 0; i < 80; ++i)
        be16(h, uint16_t(1000 - i));
    QByteArray col(4096, '\0');
    // The last colour byte is set apart to check the end of the 4096-byte table, and its value
    // above 0x7F shows that colours are unsigned.
    col[4095] = char(0xFE);
    h += col + QByteArray(32, '\0');
    ASSERT_EQ(h.size(), MAPHD0_BYTES);
    MAPHD0 m{};
    _cpy_mp0(reinterpret_cast<const uint8_t *>(h.constData()), m);
    EXPECT_EQ(m.SYNC, MAPHD0_SYNC);
    EXPECT_EQ(m.XSIZ, 64);
    EXPECT_EQ(m.YSIZ, 48);
    EXPECT_EQ(m.XMAP[79], -1);
    EXPECT_EQ(m.YMAP[1], 999);
    EXPECT_EQ(m.COLTAB[4095], 0xFE);
    const QByteArray r = hex("0004 FFFE 0003 0006 0001 0001 0000 0000 0001 0008 0002 0005 FF 07");
    ASSERT_EQ(r.size(), MAPHD_BYTES);
    MAPHD p{};
    // The last argument is the number of records to convert. The second word, FFFE, and the flag
    // byte FF must be widened with their sign, giving -2 and -1.
    _cpy_mp1(reinterpret_cast<const uint8_t *>(r.constData()), &p, 1);
    EXPECT_EQ(p.NB1, 4);
    EXPECT_EQ(p.NB1M, -2);
    EXPECT_EQ(p.NB4, 8);
    EXPECT_EQ(p.NB4D, 5);
    EXPECT_EQ(p.MFLG, -1);
    EXPECT_EQ(p.MRES, 7);
}

// ---- The extension-block chain ----

class ZddChain : public ZddFixture {
protected:
    Recording rec()
    {
        Recording r;
        Chan c;
        c.samples = {1, 2, 3, 4};
        r.chans.push_back(c);
        return r;
    }
    // The file is opened for writing because a cut shortens it. It is closed when the helper
    // returns, so a read_all afterwards sees the final contents. The 56 is the family passed to
    // scanext.
    int scan(const QString &p, int cut)
    {
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        return scanext(f, cut, 56);
    }
};

TEST_F(ZddChain, BlocksAfterTheSamplesLoadIntoTheirTables)
{
    // The MARKER payload has room for 100 entries, of which two are used, so it is 400 bytes long
    // whatever the number of markers set.
    Recording r = rec();
    r.blocks = block("MARKER", markers_payload({1000, 2001}, 100)) + block("GLBMRK", glbmrk_payload(10, 20, 30, 40)) +
               block("HDREXT", QByteArray(128, '\0').replace(0, 4, hex("000F4241")));
    const QString p = put("a.zdd", r.bytes());
    EXPECT_EQ(scan(p, 0), 0);
    EXPECT_TRUE(extens[EXT_MARKER].loaded);
    EXPECT_TRUE(extens[EXT_GLBMRK].loaded);
    EXPECT_FALSE(extens[EXT_MRK500].loaded);
    EXPECT_EQ(mrklist[0], 1000u);
    EXPECT_EQ(mrklist[1], 2001u);
    EXPECT_EQ(gbm.c_startms, 10u);
    EXPECT_EQ(gbm.x_stopms, 40u);
    EXPECT_EQ(hdrext.corrfac, 1000001u);
    // extlen sums the payloads, 400 + 16 + 128 = 544; the 10-byte heads of the three blocks are
    // not counted.
    EXPECT_EQ(extlen, 400u + 16u + 128u);
}

TEST_F(ZddChain, NoHdrextBlockMeansNoCorrection)
{
    // The 5 stands for a value left from an earlier recording. A scan must put back 1000000, the
    // neutral factor, or the old correction would be applied to a file that has none.
    hdrext.corrfac = 5;
    const QString p = put("a.zdd", rec().bytes());
    EXPECT_EQ(scan(p, 0), 0);
    EXPECT_EQ(hdrext.corrfac, 1000000u);
}

TEST_F(ZddChain, UnknownTagEndsTheChainAndCutRemovesTheTail)
{
    Recording r = rec();
    const QByteArray good = block("MARKER", markers_payload({7000}, 100)) + block("GLBMRK", glbmrk_payload(1, 2));
    // A good COMENT block follows the unknown one. It must stay unloaded: reading stops at the
    // first tag that is not known instead of stepping over it.
    r.blocks = good + block("BOGUS!", QByteArray(8, 'z')) + block("COMENT", QByteArray(256, 'c'));
    const QByteArray bytes = r.bytes();
    const QString p = put("a.zdd", bytes);
    EXPECT_EQ(scan(p, 0), -1);
    EXPECT_TRUE(extens[EXT_MARKER].loaded);
    EXPECT_TRUE(extens[EXT_GLBMRK].loaded);
    EXPECT_FALSE(extens[EXT_COMENT].loaded);
    EXPECT_EQ(read_all(p), bytes) << "without the cut flag the file stays";
    EXPECT_EQ(scan(p, 1), -1);
    // The expected size is the file up to the end of the good blocks. The cut starts at the
    // unknown block's tag and takes the valid block behind it as well.
    EXPECT_EQ(read_all(p), bytes.left(bytes.size() - r.blocks.size() + good.size()));
    EXPECT_EQ(scan(p, 1), 0) << "what is left is a whole chain";
}

TEST_F(ZddChain, DamagedBlocksAreCutWhereTheyBegin)
{
    // A chain that the end of the file cuts short (the file itself was cut) says so with -2.
    struct Case {
        const char *what;
        QByteArray tail;
        int result;
    };
    // GLBMRK is given 12 bytes where 16 belong. The cut comment block has 100 of its 266 bytes and
    // the cut tag 3 of 6; both look like a block the file's end interrupted and give -2. A bad
    // length or tag gives -1.
    const Case cases[] = {
        {"wrong length", block("GLBMRK", QByteArray(12, '\0')), -1},
        {"ENDFIL", block("ENDFIL", QByteArray()), -1},
        {"payload past the end", block("COMENT", QByteArray(256, 'c')).left(100), -2},
        {"length past the end", hex("434F4D454E54 FFFFFFFF"), -1},
        {"tag cut short", QByteArray("MAR"), -2},
    };
    for (const Case &c : cases) {
        Recording r = rec();
        const QByteArray good = block("MARKER", markers_payload({7000}, 100));
        r.blocks = good + c.tail;
        const QByteArray bytes = r.bytes();
        const QString p = put("a.zdd", bytes);
        EXPECT_EQ(scan(p, 1), c.result) << c.what;
        // Whatever the code returned, the file must end where the damaged block began, with the
        // MARKER block before it intact.
        EXPECT_EQ(read_all(p), bytes.left(bytes.size() - int(c.tail.size()))) << c.what;
        EXPECT_TRUE(extens[EXT_MARKER].loaded) << c.what;
    }
}

TEST_F(ZddChain, EachTagLoadsOnceAndTheFirstNotesBlockIsOverwrittenByTheSecond)
{
    Recording r = rec();
    // NOTES1 and the old NOTES tag fill the same enotes table, so the later one wins where they
    // overlap. The third block repeats a tag that is already loaded: it is passed over, and the
    // chain still counts as whole (0).
    r.blocks = block("NOTES1", notes_payload({{100, 0x80, 1, "first"}, {200, 0x80, 1, "second"}}, NUM_NOTES)) +
               block("NOTES ", notes_payload({{300, 0x80, 2, "old"}}, NUM_OLD_NOTES)) +
               block("NOTES1", notes_payload({{999, 0x80, 9, "ignored"}}, NUM_NOTES));
    const QString p = put("a.zdd", r.bytes());
    EXPECT_EQ(scan(p, 0), 0);
    EXPECT_EQ(enotes[0].MS, 300u);
    EXPECT_STREQ(enotes[0].TEXT, "old");
    EXPECT_EQ(enotes[1].MS, FREE_NOTE) << "the 300 notes of the old block replace the first 300";
    EXPECT_TRUE(extens[EXT_NOTES].loaded);
    EXPECT_TRUE(extens[EXT_NOTES1].loaded);
}

TEST_F(ZddChain, ShortBlocksFillOnlyTheStartOfTheirTable)
{
    // The 5 marks entries that the scan did not touch. The block covers 100 entries, so index 99
    // gets the free value and index 100 keeps its 5.
    std::fill(std::begin(mrklist), std::end(mrklist), 5u);
    Recording r = rec();
    // A complete set is a 2-byte count and 16 channel bytes, 18 in all. Two full sets and a third
    // with its count and two channels make 18 + 18 + 4 = 40 bytes, so the block ends in the middle
    // of a set.
    QByteArray sets;
    be16(sets, 3);
    sets += hex("01020304050607080910111213141516");
    be16(sets, 2);
    sets += hex("11121314151617181920212223242526");
    be16(sets, 1);
    sets += hex("3132");
    ASSERT_EQ(sets.size(), 40);
    r.blocks = block("MARKER", markers_payload({1, 2}, 100)) + block("CHASET", sets);
    const QString p = put("a.zdd", r.bytes());
    EXPECT_EQ(scan(p, 0), 0);
    EXPECT_EQ(mrklist[1], 2u);
    EXPECT_EQ(mrklist[99], 0xFFFFFFFFu);
    EXPECT_EQ(mrklist[100], 5u) << "markers past the block stay";
    EXPECT_EQ(chnindex[0].CHMAX_IDX, 3);
    EXPECT_EQ(chnindex[1].CHNUM_IDX[15], 0x26);
    EXPECT_EQ(chnindex[2].CHMAX_IDX, 1);
    EXPECT_EQ(chnindex[2].CHNUM_IDX[1], 0x32);
    EXPECT_EQ(chnindex[2].CHNUM_IDX[2], 0) << "the rest of the third set is not in the block";
}

TEST_F(ZddChain, WriteConversionGivesTheBytesThatWereRead)
{
    Recording r = rec();
    QByteArray chpars;
    // Each of the 80 records is 40 bytes and mixes floats, words, flag bytes and longs, so a swap
    // of the wrong width in either direction changes the bytes.
    for (int c = 0; c < 80; ++c)
        chpars += hex("42C80000 3F800000 40000000 BFC00000 FFFE 0140 0000 0000 01F4 00FA 00000001 00000002 03 04 0005");
    QByteArray mont;
    for (int i = 0; i < 80; ++i)
        mont += hex("81 00 464331202020 07 00 01 02 FFFF");
    QByteArray map(256, '\0');
    map.replace(0, 4, "ipl1");
    // The three words at offset 192 are 1, 2, 3; NEI_NUM is the third. Text before them must not
    // be swapped, while these words must be.
    map.replace(192, 6, hex("000100020003"));
    r.blocks = block("CHPARS", chpars) + block("MONTGE", mont) + block("MAPPAR", map) +
               block("VIDPAR", hex("00000001 00000002 00000003 00000004")) + block("GLBMRK", glbmrk_payload(1, 2, 3, 4));
    const QString p = put("a.zdd", r.bytes());
    ASSERT_EQ(scan(p, 0), 0);
    EXPECT_EQ(mappar.NEI_NUM, 3);
    // The last montage record is checked, so an error in the 14-byte record size would have added
    // up over 79 records and shown here.
    EXPECT_EQ(montage[79].M_CHAN2, 2);
    EXPECT_EQ(montage[0].M_RES2, -1);
    const struct {
        int e;
        QByteArray payload;
    } cases[] = {{EXT_CHPARS, chpars}, {EXT_MONTGE, mont}, {EXT_MAPPAR, map}, {EXT_VIDPAR, hex("00000001 00000002 00000003 00000004")}};
    for (const auto &c : cases) {
        // The buffer is as long as the tag's entry in extens says, and wcnvext fills it from the
        // table in memory. Sizing it by hand could let the conversion run past the end.
        std::vector<uint8_t> buf(extens[c.e].length);
        wcnvext(buf.data(), c.e);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(buf.data()), int(buf.size())), c.payload) << extens[c.e].tag;
    }
}

TEST_F(ZddChain, BlocksOfASampleLessFileBeginAtHdlen)
{
    // The header says 0 channels and hdlen 0x26 = 38, that is 36 + 2. With no last channel to give
    // the end of the samples, the chain has to start at hdlen.
    QByteArray f = hex("4AFC 0026 0024 40 00 00000000 00000000 00000000 0300 0028 006E 0506 0000 0000 0016 0000") + "xx";
    f += block("GLBMRK", glbmrk_payload(5, 6));
    const QString p = put("a.zdd", f);
    EXPECT_EQ(scan(p, 0), 0);
    EXPECT_EQ(gbm.c_stopms, 6u);
}

TEST_F(ZddChain, ALastChannelPointingPastTheFileIsAnError)
{
    Recording r = rec();
    // The chain starts where the last channel's samples end, so a length of 1 << 30 puts it far
    // beyond this small file, and the -8 below gives a length that cannot exist.
    r.chans[0].chalen = 1 << 30;
    const QString p = put("a.zdd", r.bytes());
    EXPECT_EQ(scan(p, 1), -1);
    // The cut flag is set here. Truncating at a position worked out from a damaged header could
    // destroy good samples.
    EXPECT_EQ(read_all(p).size(), r.bytes().size()) << "nothing is cut when the start is unknown";
    r.chans[0].chalen = -8;
    EXPECT_EQ(scan(put("b.zdd", r.bytes()), 1), -1);
}

TEST_F(ZddChain, OldHeaderTakesFortyByteChannelHeadersAndNoChdlen)
{
    // chnoff 22: the header ends after scnrte; one 40-byte channel header, "xx", 4 samples, a GLBMRK block.
    QByteArray f = hex("4AFC 0040 0016 02 01 00000000 12345600 24129500 0300");
    QByteArray ch = hex("434831000000 75560000 00 01 01 00 01 00 0001 0000 0001 0000 00000000 00000008 0000 10 00 0000 0000");
    // The header length is 22 + 40 + 2 = 64 (0x40), the channel has 8 sample bytes at offset 0,
    // and so the GLBMRK block begins at byte 72.
    f += ch + "xx" + hex("0001000200030004") + block("GLBMRK", glbmrk_payload(0, 30));
    const QString p = put("old.zdd", f);
    QFile file(p);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    FILEHD h{};
    // The preset shows that _rdhead clears chdlen for the short header. The plain conversion
    // tested above leaves such a field alone, so a reused record would otherwise keep an old size.
    h.chdlen = 1234;
    ASSERT_EQ(_rdhead(file, h), 0);
    EXPECT_EQ(h.chnoff, 22);
    EXPECT_EQ(h.chdlen, 0) << "no chdlen in a 22-byte header";
    // The position must be just past the short header, where the channel headers start; a read of
    // 36 bytes would have gone 14 too far.
    EXPECT_EQ(file.pos(), 22);
    EXPECT_EQ(scanext(file, 0, 56), 0);
    EXPECT_EQ(gbm.c_stopms, 30u);
}

TEST_F(ZddChain, HeaderWriteAndReadAgree)
{
    const QString p = path("h.zdd");
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    FILEHD h{};
    // The temporary array lives until the end of this full expression, so its pointer is valid
    // during the call and must not be kept.
    _cpy_fhd(reinterpret_cast<const uint8_t *>(hex(HEADER_HEX).constData()), h, 36);
    ASSERT_EQ(_wrhead(f, h), 0);
    // Closing flushes the buffered bytes; read_all opens the file on its own and could otherwise
    // find it incomplete.
    f.close();
    EXPECT_EQ(read_all(p), hex(HEADER_HEX));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // 10 bytes is less than even the 22-byte old header, so _rdhead has to report the failure
    // instead of returning a partly filled record.
    EXPECT_EQ(_ss_fsize(f, 10), 0);
    FILEHD back{};
    EXPECT_EQ(_rdhead(f, back), -1) << "too short for a header";
}

TEST_F(ZddChain, OpenWithHeaderFailsOnAMissingOrShortFile)
{
    put("whole.zdd", hex(HEADER_HEX) + "xx");
    // 20 bytes end before scnrte, so neither header form fits. The file itself opens, and the
    // failure has to come from reading the header.
    put("short.zdd", hex(HEADER_HEX).left(20));
    struct Case {
        const char *name;
        QIODevice::OpenMode mode;
        bool opens;
    } cases[] = {
        {"whole.zdd", QIODevice::ReadOnly, true},
        {"whole.zdd", QIODevice::ReadWrite, true},
        {"short.zdd", QIODevice::ReadWrite, false},
        {"missing.zdd", QIODevice::ReadOnly, false},
    };
    // The missing file is tried with ReadOnly because QFile creates a missing file when it is
    // opened with ReadWrite. The record and position are checked only after success.
    for (const Case &c : cases) {
        QFile f(path(c.name));
        FILEHD h{};
        EXPECT_EQ(open_with_header(f, c.mode, h), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(h.chnoff, 0x24) << c.name;
            EXPECT_EQ(f.pos(), 0x24) << "left at the channel headers";
        }
    }
}

} // namespace
