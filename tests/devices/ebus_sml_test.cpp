// The eBUS listener and the smart-meter reader: their decoders fed with telegrams and meter data built
// by the bus's and the meter's rules, and both links as a user meets them, through tclrun with port 2 on
// a pseudo-terminal the test holds.
#include "links_fixture.h"
#include "loopback.h"

#include "devices/ebus/ebus.h"
#include "devices/sml/sml_reader.h"
#include "platform/HeadlessPlatform.h"
#include "platform/Platform.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace links_test;

namespace {

const QByteArray SYN = QByteArray::fromHex("AA");

class EbusDecoder : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::install(&headless);
        reset_ebus();
    }
    void TearDown() override { platform::install(nullptr); }
    void feed(const QByteArray &b) { ebus_feed(reinterpret_cast<const uint8_t *>(b.constData()), int(b.size())); }
    QByteArray ebs(int n) { return ebus_dispatch(n - 1); }
    platform::HeadlessPlatform headless;
};

TEST_F(EbusDecoder, TelegramsOfTheHeatingSystemGiveTheirValues)
{
    struct Case {
        const char *what;
        QByteArray stream;
        QList<QPair<int, QByteArray>> texts; // EBS n and its text
    } cases[] = {
        {"burner and hot water from DB1", SYN + telegram(0x10, 0x08, 0x05, 0x07, QByteArray::fromHex("BB0000000000000000")) + SYN,
         {{10, "1"}, {11, "1"}}},
        {"hot water only", SYN + telegram(0x10, 0x08, 0x05, 0x07, QByteArray::fromHex("5500")) + SYN, {{10, "0"}, {11, "1"}}},
        {"boiler telegram from 03 to FE", SYN + telegram(0x03, 0xFE, 0x05, 0x03, QByteArray::fromHex("0000080064 2837F6")) + SYN,
         {{2, "-10"}, {3, "55"}, {4, "50"}, {7, "40"}, {8, "1"}}},
        {"solar collector and store", SYN + telegram(0x10, 0x76, 0x50, 0x17, QByteArray::fromHex("0100900120 03")) + SYN,
         {{5, "25"}, {6, "50"}, {9, "1"}}},
        {"room temperature", SYN + telegram(0x10, 0x76, 0x50, 0x14, QByteArray::fromHex("0000000015")) + SYN, {{12, "21"}}},
        {"outside sensor broadcast", SYN + telegram(0x10, 0xFE, 0x07, 0x00, QByteArray::fromHex("0000FB")) + SYN, {{2, "-5"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        feed(c.stream);
        for (const auto &[n, text] : c.texts)
            EXPECT_EQ(ebs(n), text) << "EBS " << n;
    }
    EXPECT_TRUE(headless.logLines.isEmpty()) << qPrintable(headless.logLines.join('\n'));
}

TEST_F(EbusDecoder, TheHexadecimalCopyHoldsTheBytesBehindTheCrc)
{
    const QByteArray t = telegram(0x10, 0x08, 0x05, 0x07, QByteArray::fromHex("55"), QByteArray::fromHex("00 01 02"));
    feed(SYN + t + SYN);
    EXPECT_EQ(ebs(1), t.toHex());
    EXPECT_EQ(ebs(11), "1");
    // Only 50 bytes are copied: 100 hexadecimal digits at most.
    feed(telegram(0x10, 0x08, 0x05, 0x07, QByteArray(40, '\x11'), QByteArray(30, '\0')) + SYN);
    EXPECT_EQ(ebs(1).size(), 100);
}

TEST_F(EbusDecoder, DamagedTelegramsAreLoggedAndChangeNothing)
{
    feed(SYN + telegram(0x10, 0xFE, 0x07, 0x00, QByteArray::fromHex("000014")) + SYN);
    ASSERT_EQ(ebs(2), "20");
    QByteArray bad = telegram(0x10, 0xFE, 0x07, 0x00, QByteArray::fromHex("000030"));
    bad[8] = char(bad[8] ^ 0x01); // the CRC byte
    feed(bad + SYN);
    EXPECT_EQ(ebs(2), "20");
    ASSERT_EQ(headless.logLines.size(), 1);
    EXPECT_EQ(headless.logLines.last(), QStringLiteral("ebus crc failed!  0.000000"));
    // NN so large that L reaches the byte count.
    feed(QByteArray::fromHex("10FE0700300000AB01") + SYN);
    EXPECT_EQ(headless.logLines.last(), QStringLiteral("ebus telegramm lenght error!  0.000000"));
    EXPECT_EQ(ebs(2), "20");
}

TEST_F(EbusDecoder, UnknownCommandsAndTheTextOfOtherSelectors)
{
    EXPECT_EQ(ebs(13), "") << "before the first call";
    feed(SYN + telegram(0x10, 0x08, 0x09, 0x01, QByteArray::fromHex("01")) + SYN);
    EXPECT_EQ(ebs(13), "unknown");
    EXPECT_EQ(ebs(0), "unknown");
    EXPECT_EQ(ebs(12), "0");
    EXPECT_EQ(ebs(13), "0") << "the text of the previous call";
}

TEST_F(EbusDecoder, AHundredBytesWithoutSynRestartTheBuffer)
{
    const QByteArray t = telegram(0x10, 0xFE, 0x07, 0x00, QByteArray::fromHex("000007"));
    // The 100th byte restarts the count: the telegram behind them is seen alone.
    feed(SYN + QByteArray(100, '\x33') + t + SYN);
    EXPECT_EQ(ebs(2), "7");
    EXPECT_TRUE(headless.logLines.isEmpty()) << qPrintable(headless.logLines.join('\n'));
}

TEST_F(EbusDecoder, EscapesAreRemovedBeforeDecoding)
{
    // DB1 arrives as A9 00 (A9); the bytes behind it move forward, so byte 7 is the byte that came at
    // position 8. The CRC is checked over the first NN + 5 bytes as they came from the bus, against the
    // byte behind them, which here is that byte 8.
    QByteArray t = QByteArray::fromHex("10FE070003A90014");
    const uint8_t c = bus_crc(t);
    t.append(char(c));
    feed(SYN + t + SYN);
    EXPECT_EQ(ebs(2), QByteArray::number(int(int8_t(c))));
    EXPECT_TRUE(headless.logLines.contains(QStringLiteral("ebus ESC detected!  0.000000")));
}

class SmlDecoder : public ::testing::Test {
protected:
    void SetUp() override { reset_sml(); }
    void block(int mode, const QByteArray &b)
    {
        sml = int16_t(mode);
        sml_block(reinterpret_cast<const uint8_t *>(b.constData()), int32_t(b.size()));
    }
    void stream(int mode, const QByteArray &b)
    {
        sml = int16_t(mode);
        sml_stream(reinterpret_cast<const uint8_t *>(b.constData()), int32_t(b.size()));
    }
    static QByteArray isml(int n) { return sml_dispatch(n - 1); }
};

const QByteArray OBIS_180 = QByteArray::fromHex("0100010800FF");
const QByteArray OBIS_280 = QByteArray::fromHex("0100020800FF");
const QByteArray OBIS_1670 = QByteArray::fromHex("0100100700FF");

TEST_F(SmlDecoder, StreamModeTakesTheValueBehindAnObisCode)
{
    const QByteArray entry1 = QByteArray::fromHex("77070100010800FF 01 01 621E 52FF 55000186A0");
    stream(3, QByteArray::fromHex("1B1B1B1B") + entry1 + QByteArray(20, '\x01'));
    EXPECT_EQ(pow1, 10000);
    EXPECT_EQ(isml(-3), "power:10000.000000");
    // A value of 999999 counts as none; other types count as none too.
    stream(3, QByteArray::fromHex("77070100020800FF 01 01 621E 5200 55000F423F") + QByteArray(20, '\x01'));
    EXPECT_EQ(pow2, 0);
    stream(3, QByteArray::fromHex("77070100100700FF 01 01 621B 5200 0401020304") + QByteArray(20, '\x01'));
    EXPECT_EQ(pow3, 0);
    stream(3, QByteArray::fromHex("77070100100700FF 01 01 621B 5200 53FF38") + QByteArray(20, '\x01'));
    EXPECT_EQ(pow3, 65336);
    EXPECT_EQ(isml(-9), "power:65336.000000");
}

TEST_F(SmlDecoder, TextMeterLine)
{
    stream(4, "/HAG5eHZ010C_EHZ1vA02\r\n1-0:2.8.1*255(001234.5678*kWh)\r\n1-0:0.0.0*255(123)\r\n");
    EXPECT_EQ(isml(-5), "power:1234.567800");
    EXPECT_EQ(isml(0), "power:0.000000");
    EXPECT_EQ(isml(-7), "power:0.000000");
}

TEST_F(SmlDecoder, FileModeParsesTheListEntries)
{
    const QByteArray f = frame(list_message({entry(OBIS_180, int32_value(100000), -1), entry(OBIS_280, int32_value(5), 0, false),
                                             entry(OBIS_1670, QByteArray::fromHex("5302EE"), 0)}));
    block(1, f);
    EXPECT_EQ(isml(1), "01000108:10000.000000");
    EXPECT_EQ(isml(2), "01000208:50.000000") << "an entry without a scaler is scaled by 10";
    EXPECT_EQ(isml(3), "01001007:750.000000");
    EXPECT_EQ(isml(40), isml(1));
    // The service terminal's print of the same block.
    QByteArray printed;
    EXPECT_EQ(sml_parse(reinterpret_cast<const uint8_t *>(f.constData()), int32_t(f.size()),
                        [&](const QByteArray &t) { printed += t; }),
              3);
    EXPECT_EQ(printed, "0100010800ff : 10000.000000\n0100020800ff : 50.000000\n0100100700ff : 750.000000\n\n\n");
}

TEST_F(SmlDecoder, CutOrDamagedFramesNeverReachTheParser)
{
    const QByteArray f = frame(list_message({entry(OBIS_180, int32_value(123450), -1)}));
    for (int cut : {1, 4, 8, 20, int(f.size()) / 2}) {
        SCOPED_TRACE(cut);
        reset_sml();
        block(1, f.left(f.size() - cut));
        EXPECT_EQ(smlslist[0].obj_name, 0u);
        EXPECT_EQ(sml_parse(reinterpret_cast<const uint8_t *>(f.constData()), int32_t(f.size() - cut), nullptr), -1);
    }
    QByteArray damaged = f;
    damaged[30] = char(damaged[30] ^ 0x40);
    block(1, damaged);
    EXPECT_EQ(smlslist[0].obj_name, 0u);
    block(1, f);
    EXPECT_EQ(isml(1), "01000108:12345.000000");
}

// libsml trusts the messages it parses: a frame with a right CRC whose get-list response leaves its body
// tag out (libsml dereferences it) or has elements of other types must not reach it. Messages of other
// kinds around a good list pass by.
TEST_F(SmlDecoder, MessagesOfAnUnexpectedShapeNeverReachTheParser)
{
    const QByteArray good = list_message({entry(OBIS_180, int32_value(777), 0)});
    QByteArray noTag = good;
    noTag.replace(QByteArray::fromHex("7265000007 01"), QByteArray::fromHex("7201"));
    QByteArray wrongType = good;
    wrongType.replace(QByteArray::fromHex("621E"), QByteArray::fromHex("531E00")); // a signed unit
    QByteArray cut = good.left(good.size() - 6);
    for (const QByteArray &bad : {noTag, wrongType, cut}) {
        reset_sml();
        block(1, frame(bad));
        EXPECT_EQ(smlslist[0].obj_name, 0u);
        const QByteArray f = frame(bad);
        EXPECT_EQ(sml_parse(reinterpret_cast<const uint8_t *>(f.constData()), int32_t(f.size()), nullptr), 0);
    }
    const QByteArray open = QByteArray::fromHex("76 05 00000001 6200 6200 72 630101 76 01 01 05 00000001 0B 0A01484C5902000000 01 01 01 63 0000 00");
    const QByteArray close = QByteArray::fromHex("76 05 00000003 6200 6200 72 630201 71 01 63 0000 00");
    reset_sml();
    block(1, frame(open + good + close));
    EXPECT_EQ(isml(1), "01000108:777.000000");
}

TEST_F(SmlDecoder, BlockScanFindsAllThreeCodes)
{
    QByteArray b = QByteArray::fromHex("1B1B1B1B01010101") + QByteArray(40, '\x01');
    b += QByteArray::fromHex("77070100010800FF 01 01 621E 52FF 5600000186A0 01");
    b += QByteArray::fromHex("77070100020800FF 01 01 621E 5200 6500000BB8 01");
    b += QByteArray::fromHex("77070100100700FF 01 01 621B 5200 52F6 01");
    b += QByteArray(30, '\x01');
    block(2, b);
    EXPECT_EQ(pow1, 10000);
    EXPECT_EQ(pow2, 3000);
    EXPECT_EQ(pow3, -10);
    // A block without the escape start is dropped.
    reset_sml();
    block(2, b.mid(4));
    EXPECT_EQ(pow1, 0);
}

TEST_F(SmlDecoder, TextsStayWithinTheStatusField)
{
    const QByteArray f = frame(list_message({entry(OBIS_180, int32_value(1), 120)}));
    block(1, f);
    EXPECT_EQ(isml(1).size(), SML_STATUS_CHARS - 1);
    EXPECT_TRUE(isml(1).startsWith("01000108:99999999999999998")) << isml(1).constData();
}

// ---- Through tclrun, port 2 on a terminal the test holds ----

class LinksTclrun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QTemporaryDir tmp;
};

TEST_F(LinksTclrun, EbusListensOnAPseudoTerminal)
{
    Pty pty;
    ASSERT_FALSE(pty.name.isEmpty());
    Tclrun t(tmp);
    QString script = QStringLiteral("SOPEN2 \"%1\", 4\nEBUS 0\nSWRITEN2 \"g\", 1\nPAUSE 1.5\n").arg(pty.name);
    for (int n = 1; n <= 13; ++n)
        script += QStringLiteral("PRINT EBS[%1], \"\\n\"\n").arg(n);
    script += QStringLiteral("EBUS 1\nEBUS 1\n");
    t.start(script);
    ASSERT_EQ(pty.waitFor(1), "g");
    const QByteArray last = telegram(0x03, 0xFE, 0x05, 0x03, QByteArray::fromHex("0000080064 2837F6"), QByteArray::fromHex("00 02 0304"));
    pty.send(SYN + SYN + telegram(0x10, 0x08, 0x05, 0x07, QByteArray::fromHex("BB00")) + SYN +
             telegram(0x10, 0x76, 0x50, 0x17, QByteArray::fromHex("0100900120 03")) + SYN +
             telegram(0x10, 0x76, 0x50, 0x14, QByteArray::fromHex("0000000016")) + SYN + last + SYN);
    const RunResult r = t.finish();
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QString::fromLatin1(last.toHex()) +
                         QStringLiteral("\n-10\n55\n50\n25\n50\n40\n1\n1\n1\n1\n22\n22\n"));
}

TEST_F(LinksTclrun, MeterModesChangeWithoutAStop)
{
    Pty pty;
    ASSERT_FALSE(pty.name.isEmpty());
    Tclrun t(tmp);
    t.start(QStringLiteral("SOPEN2 \"%1\", 4\n"
                           "SML 3\nSWRITEN2 \"a\", 1\nPAUSE 1\nPRINT ISML[-3], \"\\n\"\n"
                           "SML 4\nSWRITEN2 \"b\", 1\nPAUSE 1\nPRINT ISML[-5], \"\\n\"\n"
                           "SML 1\nSWRITEN2 \"c\", 1\nPAUSE 1\nPRINT ISML[1], \"\\n\", ISML[2], \"\\n\"\n"
                           "SML 2\nSWRITEN2 \"d\", 1\nPAUSE 1\nPRINT ISML[-4], \"\\n\", ISML[-9], \"\\n\"\n"
                           "SML 0\nSML 0\n")
                .arg(pty.name));
    ASSERT_EQ(pty.waitFor(1), "a");
    pty.send(QByteArray::fromHex("77070100010800FF 01 01 621E 52FF 55000186A0") + QByteArray(30, '\x01'));
    ASSERT_EQ(pty.waitFor(1), "b");
    pty.send("1-0:2.8.1*255(000042.5*kWh)\r\n!\r\n");
    ASSERT_EQ(pty.waitFor(1), "c");
    QList<QByteArray> entries{entry(OBIS_180, int32_value(4711), 0), entry(OBIS_280, int32_value(1), 3)};
    for (int i = 0; i < 10; ++i)
        entries.append(entry(QByteArray::fromHex("0100600100FF"), int32_value(i), 0));
    const QByteArray f = frame(list_message(entries));
    ASSERT_GT(f.size(), 249);
    pty.send(f);
    ASSERT_EQ(pty.waitFor(1), "d");
    QByteArray b = QByteArray::fromHex("1B1B1B1B01010101") + QByteArray(200, '\x01');
    b += QByteArray::fromHex("77070100020800FF 01 01 621E 5200 550000D431 01");
    b += QByteArray::fromHex("77070100100700FF 01 01 621B 5200 53012C 01") + QByteArray(30, '\x01');
    pty.send(b);
    const RunResult r = t.finish();
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("power:10000.000000\npower:42.500000\n01000108:4711.000000\n01000208:1000.000000\n"
                                    "power:54321.000000\npower:300.000000\n"));
}

// The listener on a bus gateway reached through the TCP link: the port layer routes port 2 there.
TEST_F(LinksTclrun, EbusListensThroughTheTcpLink)
{
    uint16_t port = 0;
    const int server = bound_socket(SOCK_STREAM, port);
    ASSERT_EQ(listen(server, 1), 0);
    Tclrun t(tmp);
    t.start(QStringLiteral("TCPO \"127.0.0.1\", %1\nEBUS 0\nTCPS \"g\"\nPAUSE 1.5\nPRINT EBS[12], \" \", EBS[2], \"\\n\"\nEBUS 1\n")
                .arg(port));
    pollfd p{server, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 30000), 1);
    const int peer = accept(server, nullptr, nullptr);
    char g = 0;
    pollfd q{peer, POLLIN, 0};
    ASSERT_EQ(poll(&q, 1, 30000), 1);
    ASSERT_EQ(recv(peer, &g, 1, 0), 1);
    EXPECT_EQ(g, 'g');
    const QByteArray bus = SYN + telegram(0x10, 0x76, 0x50, 0x14, QByteArray::fromHex("0000000013")) + SYN +
                           telegram(0x10, 0xFE, 0x07, 0x00, QByteArray::fromHex("0000FD")) + SYN;
    EXPECT_EQ(::send(peer, bus.constData(), size_t(bus.size()), 0), bus.size());
    const RunResult r = t.finish();
    ::close(peer);
    ::close(server);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("19 -3\n"));
}

// Without port 2 (or the TCP link) a start ends the run with the input/output error, although a TCP port
// number is always set; stops never fail.
TEST_F(LinksTclrun, StartsWithoutAPortEndTheRun)
{
    for (const char *statement : {"EBUS 0", "SML 2", "SML -1"}) {
        SCOPED_TRACE(statement);
        Tclrun t(tmp);
        const RunResult r = t.run(QStringLiteral("EBUS 1\nSML 0\nPRINT \"on\\n\"\n%1\nPRINT \"not here\\n\"\n").arg(statement));
        EXPECT_EQ(r.status, 2) << qPrintable(r.err);
        EXPECT_EQ(r.out, QStringLiteral("on\n"));
        EXPECT_TRUE(r.err.contains(QStringLiteral("near line: 4!"))) << qPrintable(r.err);
    }
}

} // namespace
