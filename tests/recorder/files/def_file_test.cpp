// The DEF definition file: reading into the definition tables, writing them back, line ends, the
// channel count of a save, scale and rate edge cases and hostile text.
#include "recorder/files/def_file.h"

#include "engine/arrays.h"
#include "recorder/link/protocol.h"
#include "recorder/rates.h"
#include "recorder/files/zdd_format.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QDateTime WHEN(QDate(2026, 3, 4), QTime(5, 6, 7));

// A definition text of the given family: V, R, F lines, then the channel lines given, joined by CR.
QByteArray def_of(const char *vline, const QList<QByteArray> &body)
{
    QByteArray t = "SA\r";
    if (vline)
        t += QByteArray(vline) + "\r";
    t += "N: test\rR: $0300\rF: $00 $10\rE: $0001 $0002\rT: $0003 $0004\r";
    for (const QByteArray &l : body)
        t += l + "\r";
    t += "SE\r";
    return t;
}

QByteArray channel_line(int n, const char *name, const char *rest = "$00 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000")
{
    char line[256];
    std::snprintf(line, sizeof line, "C%02d %-6s mV   %s", n, name, rest);
    return line;
}

// What the writer makes of the tables now: equal texts mean equal written tables.
QByteArray tables()
{
    return def_text("t.def", WHEN);
}

int channel_lines(const QByteArray &text)
{
    int n = 0;
    for (const DefLine &l : def_lines(text))
        if (l.text.size() > 1 && l.text[0] == 'C' && l.text[1] >= '0' && l.text[1] <= '9')
            ++n;
    return n;
}

class DefFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_recorder_state();
        ASSERT_TRUE(tmp.isValid());
    }
    void TearDown() override
    {
        reset_recorder_state();
        numchans = 0;
        release_all_arrays();
    }
    QString write(const char *name, const QByteArray &text)
    {
        const QString path = tmp.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir tmp;
};

TEST_F(DefFile, IdentityLineAndTheChannelsItLetsCount)
{
    QList<QByteArray> body;
    for (int n = 1; n <= 30; ++n)
        body << channel_line(n, QByteArray("K" + QByteArray::number(n)).constData());
    load_def_text(def_of("V: 0301-56-07", body));
    EXPECT_EQ(version, 301);
    EXPECT_EQ(subvers, 56);
    EXPECT_EQ(subtype, 7);
    EXPECT_EQ(tadds.CNUM, 30);
    EXPECT_EQ(onl_onchans, 30);
    EXPECT_EQ(numchans, 30);
    EXPECT_EQ(dfile, 1);
    EXPECT_STREQ(chnames[29], "K30");
    EXPECT_EQ(chnames[30], nullptr);
    EXPECT_STREQ(idfnam, "test");
    EXPECT_EQ(tadds.GSCAN, 0x300);
    EXPECT_EQ(tadds.EFLG2, 2);
    EXPECT_EQ(tadds.TFLG2, 4);

    // Any other family counts 22 channels, and without a V line the file is of no family.
    load_def_text(def_of("V: 0301-32-07", body));
    EXPECT_EQ(tadds.CNUM, 22);
    load_def_text(def_of(nullptr, body));
    EXPECT_EQ(tadds.CNUM, 22);
    EXPECT_EQ(subvers, 32); // left as the last V line gave it
}

TEST_F(DefFile, ChannelLineFields)
{
    load_def_text(def_of("V: 0200-32-01", {"C01 SER    Hz   $86 $04 $02 $03 $05 $06 $0004 $0800 $0002 $1234"}));
    const CHANPAR &c = olpars[0];
    EXPECT_STREQ(c.CHN_NAME, "SER");
    EXPECT_STREQ(c.CHN_UNIT, "Hz");
    EXPECT_EQ(c.CHN_TYPE, 0x86);
    EXPECT_EQ(c.CHN_SIZE, 0x04);
    EXPECT_EQ(c.CHN_SCNVAL, 2);
    EXPECT_EQ(c.CHN_FLTMSK, 3);
    EXPECT_EQ(c.CHN_STOVAL, 5);
    EXPECT_EQ(c.CHN_TIMMUX, 6);
    EXPECT_EQ(c.CHN_MULF, 4);
    EXPECT_EQ(c.CHN_OFFSET, 0x800);
    EXPECT_EQ(c.CHN_DIVF, 2);
    EXPECT_EQ(c.CHN_DRSVD1, 0x1234);
    EXPECT_EQ(c.CHN_ALIAS, 1);
    EXPECT_EQ(c.CP_SDOFFS, 0x800);
    EXPECT_FLOAT_EQ(c.CP_YFLOUT, 2.0f);
    EXPECT_EQ(c.CHN_HWRES, 12);
    EXPECT_EQ(c.CP_FILNUM, -1);
    EXPECT_FLOAT_EQ(c.CP_FYRANGE, 100.0f);
    EXPECT_EQ(c.CP_CHSAMP, 10);
    EXPECT_NEAR(c.CP_SHERTZ, 1000.0 / (0x300 * 0.0130208333 * 10), 1e-3);
    EXPECT_EQ(tadds.SYSF2 & 0x10, 0x10); // kept: a serial-input channel is there
    EXPECT_EQ(olpars[1].CHN_SIZE, 0x80);  // the rest is unused

    // Kinds shown without offset; no serial-input channel clears bit 4 of SYSF2.
    load_def_text(def_of("V: 0200-32-01", {"C01 ECG    mV   $01 $01 $01 $00 $01 $00 $0001 $0800 $0001 $0000"}));
    EXPECT_EQ(olpars[0].CP_SDOFFS, 0);
    EXPECT_EQ(tadds.SYSF2 & 0x10, 0);

    // The extended fields of families 56 and 87, and the alias bits they carry.
    load_def_text(def_of("V: 0300-87-01", {"C01 ECG    mV   $01 $05 $01 $00 $01 $00 $0001 $0000 $0001 $0000 "
                                            "$fffe $60 $07 $0100 $0200 $0000 $12345678 $0009 $0000"}));
    EXPECT_EQ(olpars[0].CP_MVALUE, -2);
    EXPECT_EQ(olpars[0].CP_CHFLAG, 0x60);
    EXPECT_EQ(olpars[0].CP_HWHP, 7);
    EXPECT_EQ(olpars[0].CP_HWAMPL, 0x100);
    EXPECT_EQ(olpars[0].CP_HWLP, 0x200);
    EXPECT_EQ(olpars[0].CP_RESVD1, 0x12345678u);
    EXPECT_EQ(olpars[0].CP_RESVD2, 9u);
    EXPECT_EQ(olpars[0].CHN_ALIAS, 0x61);
}

TEST_F(DefFile, DuplicateNamesAreNumbered)
{
    load_def_text(def_of("V: 0200-32-01", {channel_line(1, "RESP"), channel_line(2, "RESP"), channel_line(3, "EKG"),
                                            channel_line(4, "RESP")}));
    EXPECT_STREQ(olpars[0].CHN_NAME, "RESP");
    EXPECT_STREQ(olpars[1].CHN_NAME, "RESP02");
    EXPECT_STREQ(olpars[3].CHN_NAME, "RESP04");
    EXPECT_STREQ(chnames[1], "RESP02"); // the name list shows the new names
}

TEST_F(DefFile, DisplayLine)
{
    load_def_text(def_of("V: 0200-32-01", {channel_line(1, "A"), channel_line(2, "B"),
                                            channel_line(3, "C", "$00 $01 $01 $00 $01 $00 $0003 $0000 $0002 $0000"),
                                            "*C03 $42C80000 $40400000 $01F4 $01F4 $0009 $0002"}));
    const CHANPAR &c = olpars[2];
    EXPECT_FLOAT_EQ(c.CP_FYRANGE, 100.0f);
    EXPECT_FLOAT_EQ(c.CP_FTMPOFF, 3.0f);
    EXPECT_EQ(c.CP_TMPOFF, 2); // 3.0 / 1.5
    EXPECT_EQ(c.CP_XMAP, 500);
    EXPECT_EQ(c.CP_YMAP, 500);
    EXPECT_EQ(c.CP_BFLAGS, 0x0003); // CPB_SIGN and CPB_ALTD
    EXPECT_EQ(c.CP_CIRC, 2);

    // Each bit of the flag word, and a line without map and flags leaving them alone.
    const struct {
        const char *word;
        uint16_t bflags;
    } bits[] = {{"$0001", 0x0001}, {"$0002", 0x0200}, {"$0004", 0x2000},
                {"$0008", 0x0002}, {"$0010", 0x4000}, {"$0020", 0x8000}};
    for (const auto &b : bits) {
        load_def_text(def_of("V: 0200-32-01", {channel_line(1, "A"),
                                                QByteArray("*C01 $00000000 $00000000 $0000 $0000 ") + b.word + " $00"}));
        EXPECT_EQ(olpars[0].CP_BFLAGS, b.bflags) << b.word;
    }
    load_def_text(def_of("V: 0200-32-01", {channel_line(1, "A"), "*C01 $00000000 $00000000 $0000 $0000 $0021 $00",
                                            "*C01 $41200000 $00000000"}));
    EXPECT_EQ(olpars[0].CP_BFLAGS, 0x8001);
    EXPECT_FLOAT_EQ(olpars[0].CP_FYRANGE, 10.0f);
}

// A divider of 0 leaves the scale factor at 0 and the display offset at 0; dividers that make no rate
// give a rate of 0 rather than a division by zero.
TEST_F(DefFile, ZeroDividersAndRates)
{
    olpars[0].CP_YFLOUT = 7; // a scale from an earlier definition does not survive
    load_def_text(def_of("V: 0200-32-01", {"C01 A      mV   $00 $01 $00 $00 $01 $00 $0005 $0000 $0000 $0000",
                                            "*C01 $42C80000 $40400000", "C02 B mV $00 $01 $01 $00 $00 $00 $1 $0 $1 $0"}));
    EXPECT_EQ(olpars[0].CP_YFLOUT, 0.0f);
    EXPECT_EQ(olpars[0].CP_TMPOFF, 0);
    EXPECT_EQ(olpars[0].CP_SHERTZ, 0.0f);
    EXPECT_EQ(olpars[1].CP_SHERTZ, 0.0f);
    EXPECT_TRUE(std::isfinite(olpars[1].CP_SHERTZ));

    // A scan code of 0 gives the period of one tick's floor: still a finite rate.
    load_def_text("V: 0200-32-01\rR: $0000\r" + channel_line(1, "A") + "\rSE\r");
    EXPECT_TRUE(std::isfinite(olpars[0].CP_SHERTZ));
}

// The rates of a definition follow its own family, not the family of whatever file was opened last.
TEST_F(DefFile, RatesFollowTheFilesOwnFamily)
{
    const QByteArray body = "R: $000A\rF: $01 $00\r" + channel_line(1, "A") + "\rSE\r";
    subvers = 56; // a recording of the family with several clocks was opened before
    load_def_text(body);
    EXPECT_NEAR(olpars[0].CP_SHERTZ, 1000.0 / (10 * 0.0130208333), 1e-2); // the standard clock
    subvers = 32;
    load_def_text("V: 0300-56-01\r" + body);
    EXPECT_NEAR(olpars[0].CP_SHERTZ, 1000.0, 1e-3); // 10 ticks of 0.1 ms
    EXPECT_EQ(subvers, 56);
}

// Reading then writing gives back the same tables of a definition that fills its family's channel lines.
TEST_F(DefFile, RoundTripThroughAFile)
{
    struct Case {
        const char *vline;
        int channels; // channel lines written
    };
    for (const Case c : {Case{"V: 0301-56-07", 80}, Case{"V: 0210-32-02", 21}, Case{"V: 0100-87-01", 5}}) {
        reset_recorder_state();
        QList<QByteArray> body;
        const bool extended = QByteArray(c.vline).contains("-56-") || QByteArray(c.vline).contains("-87-");
        for (int n = 1; n <= c.channels; ++n) {
            char rest[256];
            std::snprintf(rest, sizeof rest, "$%02x $%02x $02 $00 $03 $00 $%04x $%04x $0003 $0000%s", n % 3,
                          n == 4 ? 0x81 : 0x01, n, 0x800 + n, extended ? " $0001 $20 $02 $0003 $0004 $0000 $0005 $0006 $0000" : "");
            body << channel_line(n, QByteArray("CH" + QByteArray::number(n)).constData(), rest);
            body << QByteArray("*C") + QByteArray::number(n).rightJustified(2, '0') + " $42C80000 $3F800000 $0064 $00C8 $003F $0001";
        }
        body << "*X1 $03 $00 $01 $02 $ff $ff $ff $ff $ff $ff $ff $ff $ff $ff $ff $ff $ff";
        const QString in = write("in.def", def_of(c.vline, body).replace("N: test", "N: in.def"));
        ASSERT_EQ(ZDUtils::LoadDef(in, 0), 0);
        EXPECT_EQ(lastdef, in);
        const QByteArray first = tables();
        const QString out = tmp.filePath("out.def");
        ASSERT_EQ(ZDUtils::_writdef(out), 0);
        EXPECT_STREQ(idfnam, "out.def");
        const QByteArray written = read(out);
        EXPECT_EQ(channel_lines(written), c.channels) << c.vline;
        EXPECT_TRUE(written.startsWith("SA\rV: " + QByteArray(c.vline + 3) + "\rN: out.def\r"));
        ASSERT_EQ(ZDUtils::LoadDef(out, 0), 0);
        EXPECT_EQ(tables(), first) << c.vline;
        EXPECT_EQ(olindex[0].CHMAX_IDX, 3);
        EXPECT_EQ(olindex[0].CHNUM_IDX[2], 2);
    }
}

// A 22-channel definition of another family is read with its 22 channels and written with the family's
// 21 channel lines; a read of that save, and a save of that read, keep the 21.
TEST_F(DefFile, OtherFamiliesAreWrittenWith21ChannelLines)
{
    QList<QByteArray> body;
    for (int n = 1; n <= 22; ++n)
        body << channel_line(n, QByteArray("K" + QByteArray::number(n)).constData());
    load_def_text(def_of("V: 0210-32-02", body));
    ASSERT_EQ(tadds.CNUM, 22);
    const QString path = tmp.filePath("22.def");
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(ZDUtils::_writdef(path), 0);
        EXPECT_EQ(channel_lines(read(path)), 21);
        ASSERT_EQ(ZDUtils::LoadDef(path, 0), 0);
    }
    EXPECT_EQ(tadds.CNUM, 21);
    EXPECT_STREQ(olpars[20].CHN_NAME, "K21");
}

// The writer's layout is the family the definition was read with, even after another file changed the
// recorder family; before any definition was read it is the identified recorder's.
TEST_F(DefFile, WrittenLayoutFollowsTheDefinition)
{
    load_def_text(def_of("V: 0301-56-07", {channel_line(1, "A")}));
    subvers = 32;
    EXPECT_EQ(channel_lines(tables()), 80);
    EXPECT_TRUE(tables().contains("\rV: 0301-56-07\r"));

    reset_recorder_state();
    dfile = 1;
    subvers = 87;
    EXPECT_EQ(channel_lines(tables()), 5);
}

TEST_F(DefFile, WriterFormats)
{
    load_def_text(def_of("V: 0210-32-02", {"C01 ECG    mV   $01 $01 $02 $00 $03 $00 $0001 $0800 $0003 $0000",
                                            "*C01 $42C80000 $3F800000 $0064 $00C8 $003F $0001",
                                            "*B: $0001 $0002 $0003", "*S: 0000abcd 00000001",
                                            "*X: 01234567", "C02 "}));
    const QByteArray text = tables();
    const QList<DefLine> lines = def_lines(text);
    QList<QByteArray> t;
    for (const DefLine &l : lines) {
        EXPECT_EQ(l.end, "\r");
        t << l.text;
    }
    ASSERT_GE(t.size(), 16);
    EXPECT_EQ(t[0], "SA");
    EXPECT_EQ(t[1], "V: 0210-32-02");
    EXPECT_EQ(t[2], "N: t.def");
    EXPECT_EQ(t[3], "*X: 01234567");
    EXPECT_EQ(t[4], "*B: $0001 $0002 $0003");
    EXPECT_EQ(t[5], "*S: 0000abcd 00000001 00000000 00000000 00000000 00000000 00000000 00000000 00000000");
    EXPECT_EQ(t[6], "D: 04.03.26 05:06:07");
    EXPECT_EQ(t[7], "R: $0300");
    EXPECT_EQ(t[8], "F: $00 $00"); // no serial-input channel: bit 4 of SYSF2 cleared
    EXPECT_EQ(t[9], "E: $0001 $0002");
    EXPECT_EQ(t[10], "T: $0003 $0004");
    EXPECT_EQ(t[11], "*CHN CHNAME UNIT TYP SIZ SCN FLT STO MUX DSLCF DOFFS SCALE RESVD");
    EXPECT_EQ(t[12], "*---------------------------------------------------------------");
    EXPECT_EQ(t[13], "C01 ECG    mV   $01 $01 $02 $00 $03 $00 $0001 $0800 $0003 $0000");
    EXPECT_EQ(t[14], "*C01 $42c80000 $3f800000 $0064 $00c8 $003f $0001");
    EXPECT_EQ(t[15], "C02 Chan02 nu   $00 $00 $00 $00 $00 $00 $0000 $0000 $0000 $0000"); // empty name and unit
    EXPECT_EQ(t[t.size() - 1], "SE");
    EXPECT_EQ(t[t.size() - 9], "*X1 $00 $00 $00 $00 $00 $00 $00 $00 $00 $00 $00 $00 $00 $00 $00 $00 $00");
}

TEST_F(DefFile, LineEndsCrLfAndCrLf)
{
    const QByteArray cr = def_of("V: 0301-56-07", {channel_line(1, "A"), channel_line(2, "B"),
                                                    "*C02 $42C80000 $40400000 $01F4 $01F4 $0009 $0002",
                                                    "*X1 $02 $01 $02"});
    load_def_text(cr);
    const QByteArray expected = tables();
    ASSERT_EQ(tadds.CNUM, 2);
    for (const char *end : {"\n", "\r\n"}) {
        reset_recorder_state();
        QByteArray other = cr;
        other.replace("\r", end);
        const QString path = write("ends.def", other);
        ASSERT_EQ(ZDUtils::LoadDef(path, 0), 0);
        EXPECT_EQ(tables(), expected) << (end[0] == '\n' ? "LF" : "CRLF");
    }
}

TEST_F(DefFile, UploadOfALineFeedFile)
{
    const QByteArray text = "V: 0215-56-07\n*comment\nC01 ECG    mV   $01 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\n"
                            "C02 EMG    mV   $01 $81 $01 $00 $01 $00 $0001 $0000 $0001 $0000\nSE";
    EXPECT_EQ(definition_lines(text),
              (QList<QByteArray>{"V: 0215-56-07\r", "C01 ECG    mV   $01 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\r",
                                 "SE"}));
}

TEST_F(DefFile, MissingFilesAndNoDefinition)
{
    load_def_text(def_of("V: 0301-56-07", {channel_line(1, "KEEP")}));
    EXPECT_EQ(ZDUtils::LoadDef(tmp.filePath("missing.def"), 0), -1);
    EXPECT_EQ(lastdef, tmp.filePath("missing.def"));
    EXPECT_STREQ(olpars[0].CHN_NAME, "KEEP");
    EXPECT_EQ(ZDUtils::_writdef(tmp.filePath("no/such/folder/x.def")), -1);

    reset_recorder_state();
    EXPECT_EQ(ZDUtils::_writdef(tmp.filePath("x.def")), -2);
    EXPECT_FALSE(QFile::exists(tmp.filePath("x.def")));
    EXPECT_EQ(getchndef(0), "error");
}

TEST_F(DefFile, ChannelDescription)
{
    load_def_text(def_of("V: 0200-32-01", {"C01 ECG    mV   $01 $01 $02 $00 $05 $00 $0001 $0000 $0001 $0000",
                                            "C02 GSR    uS   $01 $80 $01 $00 $01 $00 $0001 $0000 $0001 $0000"}));
    EXPECT_EQ(getchndef(0), QByteArray("01: ECG       : mV   :  Word :") +
                                QByteArray::number(std::round(olpars[0].CP_SHERTZ)).rightJustified(4, ' ') + " Hz :  ON");
    EXPECT_TRUE(getchndef(1).startsWith("02: GSR       : uS   :  Byte :"));
    EXPECT_TRUE(getchndef(1).endsWith(" OFF"));
    EXPECT_EQ(getchndef(80), "error");
    EXPECT_EQ(getchndef(-1), "error");
}

TEST_F(DefFile, ChannelSetsAndScriptArrays)
{
    load_def_text(def_of("V: 0200-32-01", {channel_line(1, "A"), channel_line(2, "B"), channel_line(3, "C"),
                                            "*X2 $03 $01 $03 $04 $ff $00"}));
    ABUFF &a = abuffers[0];
    ReadChSet(a, 1);
    ASSERT_EQ(a.SIZE, 128u);
    EXPECT_EQ(a.ADRESS[16], 1);
    EXPECT_EQ(a.ADRESS[17], 3);
    EXPECT_EQ(a.ADRESS[18], 255); // 4 exceeds the 3 channels
    EXPECT_EQ(olindex[1].CHNUM_IDX[2], 255);
    EXPECT_EQ(a.ADRESS[19], 255);
    EXPECT_EQ(a.ADRESS[20], 0);

    a.ADRESS[0] = 2.9;
    a.ADRESS[127] = 3;
    EXPECT_EQ(WriteChSet(a, 1), 0);
    EXPECT_EQ(olindex[0].CHNUM_IDX[0], 2);
    EXPECT_EQ(olindex[7].CHNUM_IDX[15], 3);

    // A short array sets only as many places as it has.
    ABUFF &s = abuffers[1];
    ASSERT_TRUE(redefine_elements(s, 2));
    s.ADRESS[0] = 7;
    s.ADRESS[1] = 8;
    EXPECT_EQ(WriteChSet(s, 1), 0);
    EXPECT_EQ(olindex[0].CHNUM_IDX[1], 8);
    EXPECT_EQ(olindex[0].CHNUM_IDX[2], 0); // as the full array left it
    ABUFF &none = abuffers[2];
    EXPECT_EQ(WriteChSet(none, 1), 0);

    // The recording's sets, checked against its channel count; without a loaded recording they cannot
    // go back into a file.
    cchanum = 2;
    chnindex[0].CHNUM_IDX[0] = 1;
    chnindex[0].CHNUM_IDX[1] = 3;
    chnindex[0].CHNUM_IDX[2] = 255;
    ReadChSet(a, 0);
    EXPECT_EQ(a.ADRESS[0], 1);
    EXPECT_EQ(a.ADRESS[1], 255);
    EXPECT_EQ(a.ADRESS[2], 255);
    a.ADRESS[0] = 2;
    EXPECT_EQ(WriteChSet(a, 0), -1);
    EXPECT_EQ(chnindex[0].CHNUM_IDX[0], 2);
    reset_zdd_state();
}

TEST_F(DefFile, NumberTokens)
{
    const struct {
        const char *text;
        uint32_t value;
        int consumed;
    } cases[] = {
        {"  $1F rest", 0x1F, 5}, {"123 4", 123, 3},      {"$zz", 0, 3},      {"abc", 0, 3},
        {"12-34", 12, 2},        {"-7", 7, 2},            {"", 0, 0},         {"$FFFFFFFF", 0xFFFFFFFFu, 9},
        {"0301-56", 301, 4},     {"12\r5", 12, 2},
    };
    for (const auto &c : cases) {
        const char *p = c.text;
        EXPECT_EQ(_nxtbyt(p, c.text + std::strlen(c.text)), c.value) << c.text;
        EXPECT_EQ(p - c.text, c.consumed) << c.text;
    }
}

// Text that no writer made: short and cut lines, too many channels, channel numbers out of range,
// long tokens, missing "SE". Nothing may read outside the text or the tables.
TEST_F(DefFile, HostileText)
{
    QList<QByteArray> body;
    for (int n = 1; n <= 100; ++n)
        body << channel_line(n, "X");
    body << "*C00 $42C80000" << "*C81 $41200000" << "*C4294967297 $40000000" << "*C" << "*X9 $05 $01" << "*X0 $05"
         << "*X1 $ffff $01" << "V:" << "V: 03" << "V: 0301-5" << "V: 0301-56-" << "C" << "C1" << "*S:" << "*B: $1"
         << "F:" << "E: $1" << "N:" << "D:" << ("C01 " + QByteArray(5000, 'A')) << ("*C01 $" + QByteArray(200, '9'));
    QByteArray text = def_of("V: 0301-32-07", body);
    text.chop(3); // no "SE"
    load_def_text(text);
    EXPECT_EQ(olpars[79].CHN_SIZE, 0x01); // the 80th channel line; the rest are not taken
    EXPECT_EQ(olindex[0].CHMAX_IDX, 16);
    EXPECT_EQ(tadds.CNUM, 80); // "V: 0301-56-" still names the family

    // Every prefix of a definition, so every line is also cut at every place.
    const QByteArray full = def_of("V: 0301-56-07", {channel_line(1, "ABCDEFGH", "$00 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000 $1 $2 $3 $4 $5 $6 $7 $8 $9"),
                                                     "*C01 $42C80000 $40400000 $01F4 $01F4 $0009 $0002",
                                                     "*X1 $02 $01 $02"});
    for (qsizetype n = 0; n <= full.size(); ++n) {
        QByteArray cut(full.constData(), n); // an exact-size buffer, so a read past it shows
        load_def_text(cut);
        ASSERT_LE(tadds.CNUM, 80);
    }
    EXPECT_STREQ(olpars[0].CHN_NAME, "ABCDEF");

    // A text longer than the buffer: only its first 65535 bytes count.
    QByteArray big = "V: 0301-56-07\r" + QByteArray(DEF_TEXT_MAX, ' ') + "\r" + channel_line(1, "LATE") + "\rSE\r";
    load_def_text(big);
    EXPECT_EQ(tadds.CNUM, 0);
}

} // namespace
