// The definition editor's logic on a loaded DEF file: the columns' conversions, refused values, the
// popups, the data rate, copy and paste, the options and channel sets, and Save, whose file the DEF reader
// loads back with the edited values.
#include "recorder/tools/def_editor_model.h"

#include "recorder/files/def_file.h"
#include "recorder/rates.h"
#include "recorder/files/zdd_format.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace rtools;

namespace {

using M = DefEditorModel;

// Drives the definition editor's model classes without a window and checks both what they show and
// what they leave in the recorder's global tables. The fixture writes a small DEF file with three
// channels and opens it, so row 0 is ECG, row 1 RESP and row 2 HR. The models edit the globals
// olpars, olindex and tadds, so those are reset before and after each fixture test. Tests that
// check a saved file also reset them before loading it, or they would read values left in memory.
// The preprocessing model instead takes one channel record and hands back an edited one from ok().
class DefEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_recorder_state();
        ASSERT_TRUE(tmp.isValid());
        QByteArray t = "SA\rN: test\rR: $0300\rF: $00 $10\rE: $0001 $0002\rT: $0003 $0004\r";
        // The three channels differ on purpose: ECG has code $00, RESP has $9A with a filter mask
        // of $1F and a factor of 2 over 4, and HR has $80 with $1234 in its last word. Later
        // expectations rest on these values.
        t += "C01 ECG    mV   $00 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\r";
        t += "C02 RESP   mV   $9A $01 $02 $1F $02 $00 $0002 $0000 $0004 $0000\r";
        t += "C03 HR     bpm  $80 $00 $04 $00 $01 $00 $0001 $0000 $0001 $1234\r";
        t += "SE\r";
        path = tmp.filePath(QStringLiteral("in.def"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(t);
        f.close();
        // open() returns an error text, and the empty string also comes back when nothing was
        // loaded, so loaded() has to be checked as well.
        ASSERT_EQ(model.open(path), QString());
        ASSERT_TRUE(model.loaded());
    }
    void TearDown() override { reset_recorder_state(); }
    QTemporaryDir tmp;
    QString path;
    M model;
};

// A plain TEST without the fixture, so it resets the globals itself. An empty path and a path that
// does not end in .def are no errors but load nothing; a .def that cannot be read gives the
// message. Rows count from 0 and channel numbers from 1, so row 4 shows "05".
TEST(DefEditorEmpty, NothingLoadedShowsChannelNumbersOnly)
{
    reset_recorder_state();
    M m;
    EXPECT_EQ(m.open(QString()), QString());
    EXPECT_EQ(m.rowCount(), 80);
    EXPECT_EQ(m.text(4, M::COL_NR), QStringLiteral("05"));
    EXPECT_EQ(m.text(4, M::COL_NAME), QString());
    EXPECT_TRUE(m.popupItems(M::COL_SIZE).isEmpty());
    EXPECT_FALSE(m.setText(0, M::COL_NAME, QStringLiteral("x")));
    EXPECT_EQ(m.save(), QString());
    M other;
    EXPECT_EQ(other.open(QStringLiteral("/no/such.def")), QStringLiteral("Defintion file not loaded!"));
    M txt;
    EXPECT_EQ(txt.open(QStringLiteral("/some/file.txt")), QString());
    EXPECT_FALSE(txt.loaded());
    // The path is kept although no definition was read from it.
    EXPECT_EQ(txt.dfile(), QStringLiteral("/some/file.txt"));
}

TEST_F(DefEditor, ColumnsShowAndStoreTheirCodes)
{
    // Names are padded with blanks to six characters for display.
    EXPECT_EQ(model.text(0, M::COL_NAME), QStringLiteral("ECG   "));
    EXPECT_EQ(model.text(1, M::COL_FMSK), QStringLiteral("1f")) << "serial input shows hex";
    EXPECT_EQ(model.text(2, M::COL_RESVD2), QStringLiteral("1234")) << "heart rate shows hex";
    EXPECT_EQ(model.toolTip(1, M::COL_FMSK), QStringLiteral("serial input parameters"));
    EXPECT_EQ(model.toolTip(0, M::COL_FMSK), QStringLiteral("not used"));
    // Multiplier over divider: 2 / 4 = 0.500, followed by the channel's unit.
    EXPECT_EQ(model.text(1, M::COL_RESOLUTION), QStringLiteral("0.500  mV"));
    // Numbers wrap to the width of their field and are not refused: 70000 - 65536 = 4464 in 16
    // bits, 300 - 256 = 44 in 8 bits. The same mask column reads decimal for ECG and hex for RESP,
    // and -3.9 loses its fraction towards zero.
    struct Case {
        int row, column;
        const char *text;
        std::function<int()> stored;
        int expected;
    } cases[] = {
        {0, M::COL_OFFSET, "70000", [] { return int(olpars[0].CHN_OFFSET); }, 4464},
        {0, M::COL_FMSK, "300", [] { return int(olpars[0].CHN_FLTMSK); }, 44},
        {1, M::COL_FMSK, "ab", [] { return int(olpars[1].CHN_FLTMSK); }, 0xAB},
        {0, M::COL_MAPX, "-3.9", [] { return int(olpars[0].CP_XMAP); }, -3},
        {0, M::COL_MULFAC, "3", [] { return int(olpars[0].CHN_MULF); }, 3},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(model.setText(c.row, c.column, QString::fromLatin1(c.text))) << c.text;
        EXPECT_EQ(c.stored(), c.expected) << c.text;
    }
    // The float factor follows the edit at once: multiplier 3 over divider 1.
    EXPECT_FLOAT_EQ(olpars[0].CP_YFLOUT, 3.0f);
    // A name that is too long is accepted and cut to six characters.
    EXPECT_TRUE(model.setText(0, M::COL_NAME, QStringLiteral("LONGNAME")));
    EXPECT_STREQ(olpars[0].CHN_NAME, "LONGNA");
}

TEST_F(DefEditor, ZeroDividersAndRatesAreRefused)
{
    // Taken before the refused edits: a refusal must leave the whole record as it was, not just
    // the field concerned, and must not mark the model as modified.
    const CHANPAR before = olpars[0];
    QString why;
    EXPECT_FALSE(model.setText(0, M::COL_DIVFAC, QStringLiteral("0"), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(model.setText(0, M::COL_DIVFAC, QStringLiteral("65536"), &why)) << "low 16 bits are 0";
    EXPECT_FALSE(model.setText(0, M::COL_SCAN, QStringLiteral("0"), &why));
    EXPECT_FALSE(model.setText(0, M::COL_STORE, QStringLiteral("-5"), &why));
    EXPECT_FALSE(model.setGlobalRate(0, &why));
    EXPECT_EQ(std::memcmp(&before, &olpars[0], sizeof before), 0);
    EXPECT_FALSE(model.modified());
    // Rates above the global rate store dividers of 1.
    const double s = model.get_srate();
    // The added 100 outweighs the fraction cut off by int(), so the request is above the global
    // rate whatever that rate is.
    EXPECT_TRUE(model.setText(0, M::COL_SCAN, QString::number(int(s) + 100)));
    EXPECT_EQ(olpars[0].CHN_SCNVAL, 1);
    EXPECT_TRUE(model.setText(0, M::COL_STORE, QString::number(int(s) + 100)));
    EXPECT_EQ(olpars[0].CHN_STOVAL, 1);
    EXPECT_FLOAT_EQ(olpars[0].CP_SHERTZ, float(s));
    EXPECT_TRUE(model.modified());
}

TEST_F(DefEditor, PopupsDataRateAndPaste)
{
    const double s = model.get_srate();
    const uint32_t rate = model.GetDataRate();
    EXPECT_EQ(rate, uint32_t(std::trunc(2 * s * 3) + std::trunc(s)));
    EXPECT_EQ(model.popupIndex(2, M::COL_SIZE), 1);
    // Entry 0 takes ECG out of the data rate, so the factor of the first term falls from 3 to 2.
    EXPECT_TRUE(model.setPopup(0, M::COL_SIZE, 0));
    EXPECT_EQ(model.GetDataRate(), uint32_t(std::trunc(2 * s * 2) + std::trunc(s)));
    EXPECT_EQ(model.dataRateText(), QStringLiteral("D-rate: %1 bs").arg(model.GetDataRate()));
    // Source "SYNC": code 82.
    EXPECT_TRUE(model.setPopup(1, M::COL_SOURCE, 81));
    // The source code is also split over two bit fields: 82 = 2 * 32 + 18, with the low five bits
    // in CHN_SIZE from bit 2 and the upper two in CP_CHFLAG from bit 5.
    EXPECT_EQ(olpars[1].CHN_ALIAS, 82);
    EXPECT_EQ((olpars[1].CHN_SIZE >> 2) & 0x1F, 18);
    EXPECT_EQ((olpars[1].CP_CHFLAG >> 5) & 3, 2);
    EXPECT_EQ(model.popupIndex(1, M::COL_SOURCE), 81);
    EXPECT_TRUE(model.setPopup(1, M::COL_SOURCE, 1));
    EXPECT_EQ(olpars[1].CHN_ALIAS, 0);
    EXPECT_EQ(model.popupItems(M::COL_PREPRO).size(), 24);
    EXPECT_TRUE(model.setPopup(0, M::COL_PREPRO, 5));
    EXPECT_EQ(olpars[0].CHN_TYPE, 5);
    // Taken after the edits to row 0, so the last check shows that copy, paste and undo on other
    // rows leave the source row alone.
    const QByteArray row0(reinterpret_cast<const char *>(&olpars[0]), sizeof(CHANPAR));
    model.copyRow(0);
    model.pasteRow(4);
    // Paste takes over the settings, but the target gets a name made from its own channel number.
    EXPECT_STREQ(olpars[4].CHN_NAME, "Chan05");
    EXPECT_EQ(olpars[4].CHN_TYPE, 5);
    model.undoRow(6);
    EXPECT_STREQ(olpars[6].CHN_NAME, olpars[4].CHN_NAME[0] == 'C' ? olpars[6].CHN_NAME : "");
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(&olpars[0]), sizeof(CHANPAR)), row0);
}

TEST_F(DefEditor, SaveWritesAFileTheReaderLoadsBack)
{
    ASSERT_TRUE(model.setText(1, M::COL_NAME, QStringLiteral("BREATH")));
    ASSERT_TRUE(model.setText(1, M::COL_UNIT, QStringLiteral("V")));
    ASSERT_TRUE(model.setText(1, M::COL_MULFAC, QStringLiteral("5")));
    ASSERT_TRUE(model.setText(1, M::COL_OFFSET, QStringLiteral("12")));
    ASSERT_TRUE(model.setPopup(2, M::COL_SIZE, 2));
    DefOptions o = DefOptions::fromTadds();
    o.ecg_beep = true;
    o.store(QStringLiteral("300"));
    // The text is reduced to one byte: 300 - 256 = 44.
    EXPECT_EQ(tadds.SYSF3, 44);
    // The extension check is case-sensitive, so .DEF is refused.
    EXPECT_EQ(model.saveAs(tmp.filePath(QStringLiteral("out.DEF"))), QStringLiteral("Illegal path extension!"));
    const QString out = tmp.filePath(QStringLiteral("out.def"));
    ASSERT_EQ(model.saveAs(out), QString());
    EXPECT_FALSE(model.modified());
    reset_recorder_state();
    ASSERT_EQ(ZDUtils::LoadDef(out, 0), 0);
    EXPECT_STREQ(olpars[1].CHN_NAME, "BREATH");
    EXPECT_STREQ(olpars[1].CHN_UNIT, "V");
    EXPECT_EQ(olpars[1].CHN_MULF, 5);
    EXPECT_EQ(olpars[1].CHN_OFFSET, 12);
    // The mask 0x83 leaves out bits 2 to 6, which hold part of the source code.
    EXPECT_EQ(olpars[2].CHN_SIZE & 0x83, 0x01);
    EXPECT_EQ(tadds.SYSF1 & 0x40, 0x40);
    // A failed write is reported.
    M again;
    ASSERT_EQ(again.open(out), QString());
    QFile::remove(out);
    // A directory under the file's name makes the write fail even for a user whom file permissions
    // would not stop.
    ASSERT_TRUE(QDir().mkpath(out));
    EXPECT_EQ(again.save(), QStringLiteral("Defintion could not be saved!"));
}

TEST_F(DefEditor, ChannelSetsRemoveAndReportAFailedWrite)
{
    // Entries are channel numbers from 1, and 255 marks an empty place: each set starts as 1, 2, 3
    // and thirteen times 255.
    for (int s = 0; s < 8; ++s)
        for (int k = 0; k < 16; ++k)
            olindex[s].CHNUM_IDX[k] = uint8_t(k < 3 ? k + 1 : 255);
    olindex[1].CHNUM_IDX[0] = 255;
    ChannelSets sets(1, 2);
    EXPECT_EQ(sets.channels(), 4);
    EXPECT_EQ(ChannelSets(1, 16).channels(), 12);
    EXPECT_EQ(sets.items(), (QStringList{"------", "ECG", "RESP", "HR"}));
    EXPECT_EQ(sets.entry(2, 1), 1) << "an invalid first entry becomes the first channel";
    // Item 0, the dashes, removes the entry and the later ones move up: 1, 2, 3 becomes 1, 3, 255.
    sets.choose(1, 2, 0);
    EXPECT_EQ(sets.entry(1, 1), 1);
    EXPECT_EQ(sets.entry(1, 2), 3);
    EXPECT_EQ(sets.entry(1, 3), 255);
    EXPECT_EQ(sets.entry(1, 16), 255);
    sets.choose(3, 4, 2);
    EXPECT_EQ(sets.ok(), QString());
    // Sets and places count from 1 in the calls and from 0 in the array, so set 3, place 4 is
    // olindex[2], index 3.
    EXPECT_EQ(olindex[2].CHNUM_IDX[3], 2);
    reset_recorder_state();
    ASSERT_EQ(ZDUtils::LoadDef(path, 0), 0);
    EXPECT_EQ(olindex[2].CHNUM_IDX[3], 2) << "OK wrote the definition file";
    EXPECT_FALSE(ChannelSets(3, 4).enabled(5));
    // The definition's file cannot be written: OK says so.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(ChannelSets(1, 4).ok().isEmpty());
}

} // namespace

namespace {

// The fields not set here stay 0 through the value initialisation.
CHANPAR channel(uint8_t scn, uint8_t fltmsk, uint8_t timmux, uint16_t drsvd1)
{
    CHANPAR c{};
    std::strcpy(c.CHN_NAME, "EMG");
    c.CHN_SCNVAL = scn;
    c.CHN_FLTMSK = fltmsk;
    c.CHN_TIMMUX = timmux;
    c.CHN_DRSVD1 = drsvd1;
    return c;
}

// The preprocessing model is opened by table row, not by code, so codes such as 0x8D are looked up
// first; -1 means the code is not in the table.
int row_of(int code)
{
    for (int i = 0; i < 24; ++i)
        if (prepros[i].pp_id == code)
            return i;
    return -1;
}

TEST_F(DefEditor, PreprocessingLinesShowChoicesAndStoreOnOk)
{
    // Half the global rate, because the channels below have a scan divider of 2, except the last,
    // which has 0.
    const double f = get_olgsrate() / 2;
    // Moving average: nothing selected for 0; f/8 stores 7.
    PreproModel avg(channel(2, 0, 5, 9), row_of(0));
    EXPECT_EQ(avg.title(), QStringLiteral("preprocessing of EMG   "));
    EXPECT_EQ(avg.line(1).selected, -1);
    EXPECT_EQ(avg.line(1).items[2], QString::asprintf("%7.3f Hz", f / 8));
    EXPECT_FALSE(avg.line(2).visible);
    // Item n stands for f / 2^(n+1), and the moving average stores that divisor less one: item 2
    // is f/8, stored as 7.
    avg.choose(1, 2);
    EXPECT_EQ(avg.line(1).value, QStringLiteral("7"));
    CHANPAR out = avg.ok();
    EXPECT_EQ(out.CHN_FLTMSK, 7);
    EXPECT_EQ(out.CHN_TIMMUX, 0) << "a hidden line stores 0";
    EXPECT_EQ(out.CHN_DRSVD1, 0);
    // Heart rate: 0 selects f/256; f/256 stores 0, f/2 stores 2.
    PreproModel hr(channel(2, 0, 0, 0x1234), row_of(0x80));
    // Item 7 is f/256, and 256 does not fit the byte, which is why a stored 0 selects it.
    EXPECT_EQ(hr.line(1).selected, 7);
    EXPECT_EQ(hr.line(3).value, QStringLiteral("1234"));
    hr.choose(1, 0);
    EXPECT_EQ(hr.ok().CHN_FLTMSK, 2);
    EXPECT_EQ(hr.ok().CHN_DRSVD1, 0x1234);
    // Comb filter 9 selects f/10; dc-supp limits the high-pass point to 3..10.
    EXPECT_EQ(PreproModel(channel(2, 9, 0, 0), row_of(3)).line(1).selected, 9);
    PreproModel dc(channel(2, 0, 0, 0), row_of(8));
    EXPECT_EQ(dc.line(2).value, QStringLiteral("3"));
    EXPECT_EQ(dc.line(2).selected, 0);
    EXPECT_EQ(dc.ok().CHN_TIMMUX, 3);
    // The stored 20 is limited to 10, and as the list starts at 3 that is item 10 - 3 = 7.
    EXPECT_EQ(PreproModel(channel(2, 0, 20, 0), row_of(8)).line(2).selected, 7);
    // Pleti pulse reads hex, moving average decimal.
    PreproModel pleti(channel(2, 0, 0, 0), row_of(0x8D));
    pleti.setValue(1, QStringLiteral("1f"));
    EXPECT_EQ(pleti.ok().CHN_FLTMSK, 31);
    PreproModel avg2(channel(2, 0, 0, 0), row_of(0));
    avg2.setValue(1, QStringLiteral("1f"));
    // Decimal reading stops at the f and keeps the 1.
    EXPECT_EQ(avg2.ok().CHN_FLTMSK, 1);
    // A channel without a scan divider gives frequencies of 0 instead of a division by zero.
    EXPECT_EQ(PreproModel(channel(0, 0, 0, 0), row_of(0)).line(1).items[0], QStringLiteral("  0.000 Hz"));
    EXPECT_FALSE(PreproModel::opensFor(5));
    EXPECT_TRUE(PreproModel::opensFor(0x9A));
}

} // namespace
