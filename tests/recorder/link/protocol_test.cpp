// The recorder command protocol end to end against the simulated recorder, byte for byte against what the
// simulator received, over a pseudo-terminal and over loopback TCP.
#include "recorder_fixture.h"
#include "LineHoldRelay.h"
#include "tests/support/FileOracle.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <memory>

namespace {

// What identification sends, in order.
const QByteArray IDENT = QByteArray("VS\r%00\r%13\r%08\r%09\r");

TEST_P(OverEachLink, IdentificationReadsEveryItem)
{
    RecorderSimConfig cfg;
    cfg.version = 212;
    cfg.cardKb = 2048;
    cfg.recstatus = 0x1A;
    cfg.subtype = 7;
    cfg.battery = "3.95V and more than sixteen";
    cfg.name = "FIELD-02";
    RecorderSimulator &s = start(cfg);
    ASSERT_EQ(Utils::checkpad(1), 0);
    EXPECT_EQ(version, 212);
    EXPECT_EQ(subvers, 56);
    EXPECT_EQ(xccap, 2048);
    EXPECT_EQ(recstatus, 0x1A);
    EXPECT_EQ(subtype, 7);
    EXPECT_STREQ(battstr, "3.95V and more t"); // at most 16 characters
    EXPECT_STREQ(namestr, "FIELD-02");
    EXPECT_NE(spath1, nullptr); // port 1 stays open after a successful identification
    EXPECT_EQ(settled(s, IDENT), IDENT);
    EXPECT_TRUE(headless.sounds.isEmpty());
}

// How a recorder's texts fill their 32-byte fields.
enum class Fill { Blanks, Nul, None };

// A recorder behind each kind of serial-to-network bridge, its texts filled with blanks, with NUL bytes
// or not at all: every reply is its whole count of bytes however the bridge hands it on, so the subtype
// (8, "13-08") and the texts come through, Recorder Information's lines carry neither the LF nor a field's
// fill, the status lines after an identification are the recorder's own, and nothing of a reply arrives
// after the identification, where it would become the start of the online stream or of the card's first
// block. The last identification is on the link the status left open: a recorder that does not fill its
// texts has them ended at their line end there, learned on that link.
TEST_F(RecorderFixture, EveryReplyComesWholeBehindEachKindOfBridge)
{
    struct Case {
        const char *name;
        Fill fill;
        int holdMs; // -1: no bridge (the recorder on a pseudo-terminal)
        LineHoldRelay::Hold hold;
    } cases[] = {
        {"no bridge, texts ended at their line end", Fill::None, -1, LineHoldRelay::Hold::AfterLineEnd},
        {"a bridge that sends the LF 60 ms after its CR", Fill::Blanks, 60, LineHoldRelay::Hold::AtCarriageReturn},
        {"... texts ended at their line end", Fill::None, 60, LineHoldRelay::Hold::AtCarriageReturn},
        {"a bridge that holds what follows a line end 60 ms", Fill::Blanks, 60, LineHoldRelay::Hold::AfterLineEnd},
        {"... texts filled with NUL bytes", Fill::Nul, 60, LineHoldRelay::Hold::AfterLineEnd},
        {"... texts ended at their line end", Fill::None, 60, LineHoldRelay::Hold::AfterLineEnd},
        {"a slow bridge that holds each reply's rest 420 ms", Fill::Blanks, 420, LineHoldRelay::Hold::AfterLineEnd},
        // Every reply in two pieces 300 ms apart, the identification's first (VS) as well.
        {"a bridge that sends what follows a CR 300 ms later", Fill::Blanks, 300, LineHoldRelay::Hold::AtCarriageReturn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecorderSimConfig cfg;
        cfg.padTexts = c.fill != Fill::None;
        cfg.textFill = c.fill == Fill::Nul ? '\0' : ' ';
        cfg.subtype = 8;
        cfg.statusLines = {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"};
        start(c.holdMs >= 0 ? RecorderSimulator::Link::Tcp : RecorderSimulator::Link::Pty, cfg);
        std::unique_ptr<LineHoldRelay> relay;
        if (c.holdMs >= 0) {
            relay = std::make_unique<LineHoldRelay>(sim->portName(), c.holdMs, c.hold);
            sport1 = relay->portName();
        }
        const QString port = c.holdMs >= 0 ? "TCP URL: " + sport1.mid(1) : sport1;
        maxbaud = 4;
        Utils::CheckDevice(1);
        ASSERT_EQ(headless.alerts.size(), 1u);
        EXPECT_EQ(alertText(), "Recorder info: | Recorder Type: " + model_name(8) +
                                   "\rFirmware Vers: 0215 : 115.2 kbaud\rBattery: 4.12V, Card: 1024 kB\rPort: " + port);
        EXPECT_STREQ(namestr, "SIM-1");
        // A rest left behind by the identification would be the start of the status lines.
        EXPECT_EQ(ZDUtils::Get_ZDStat(), QStringLiteral("0,S1,S2,S3,S4,S5,S6,S7,S8"));
        const uint32_t statusLink = Utils::port1_opening();
        ASSERT_EQ(Utils::checkpad(1), 0);
        EXPECT_EQ(Utils::port1_opening(), statusLink) << "the identification opened port 1 anew";
        EXPECT_EQ(subtype, 8);
        EXPECT_STREQ(battstr, "4.12V");
        EXPECT_STREQ(namestr, "SIM-1");
        // Whatever the bridge still held would come within its hold.
        QThread::msleep(std::max(c.holdMs, 0) + 100);
        EXPECT_EQ(_gs_srdy1(), 0) << "a reply's rest came after the identification";
        sclose1();
        headless.reset();
        relay.reset();
        sim.reset();
    }
}

TEST_P(OverEachLink, SubtypeIsOneWithoutADash)
{
    start();
    ASSERT_EQ(Utils::checkpad(1), 0);
    EXPECT_EQ(subtype, 1);
}

TEST_P(OverEachLink, SecondAttemptWithTheFamilyCodeIsAccepted)
{
    RecorderSimConfig cfg;
    cfg.wrongFamilyReplies = 1;
    RecorderSimulator &s = start(cfg);
    EXPECT_EQ(Utils::checkpad(1), 0);
    EXPECT_EQ(settled(s, "VS\r" + IDENT), "VS\r" + IDENT);
}

TEST_P(OverEachLink, WrongFamilyTwiceIsTheWrongDevice)
{
    RecorderSimConfig cfg;
    cfg.wrongFamilyReplies = 2;
    RecorderSimulator &s = start(cfg);
    EXPECT_EQ(Utils::checkpad(1), -3);
    EXPECT_EQ(subvers, 57);
    EXPECT_EQ(settled(s, QByteArray("VS\rVS\r")), QByteArray("VS\rVS\r"));
    EXPECT_EQ(headless.sounds, QStringList{"Frog"});
    EXPECT_EQ(spath1, nullptr);
}

TEST_P(OverEachLink, GarbageBeforeTheReplyIsAWrongDevice)
{
    RecorderSimConfig cfg;
    cfg.garbageBytes = 3;
    start(cfg);
    EXPECT_EQ(Utils::checkpad(1), -3);
}

TEST_P(OverEachLink, SilentRecorderDoesNotRespondWithinSeconds)
{
    RecorderSimConfig cfg;
    cfg.silent = true;
    start(cfg);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Utils::checkpad(1), -2);
    EXPECT_LT(t.elapsed(), 6000);
    EXPECT_EQ(headless.sounds, QStringList{"Frog"});
    EXPECT_EQ(spath1, nullptr);
}

TEST_P(OverEachLink, ItemTimingOutIsNoResponse)
{
    // The recorder answers the identification line but nothing after it.
    RecorderSimConfig cfg;
    cfg.dropAfterCommands = 1;
    start(cfg);
    EXPECT_EQ(Utils::checkpad(1), -2);
    EXPECT_EQ(spath1, nullptr);
}

// Recorder Information that finds no recorder names the port it asked, so that a user sees which one.
TEST_F(RecorderFixture, PortThatDoesNotOpenIsASerialPortError)
{
    sport1 = tmp.filePath("no-such-device");
    EXPECT_EQ(Utils::checkpad(1), -1);
    Utils::CheckDevice(1);
    ASSERT_EQ(headless.alerts.size(), 1u);
    EXPECT_EQ(alertText(), "Attention! | Serial Port error !\rPort: " + sport1);
}

// Port 1 held open by name (as the service console holds it) while its recorder dies and another serves
// on its address at once: the identification that needs port 1 finds the link gone and opens it anew,
// over TCP by either form of the name. A pseudo-terminal's recorder that has gone is told as before.
TEST_F(RecorderFixture, APortWhoseLinkHasGoneIsOpenedAnew)
{
    // Until port 1 sees its far end gone (a few milliseconds at most).
    const auto linkGoes = [] {
        QElapsedTimer t;
        t.start();
        while (!Serial_Gone(spath1) && t.elapsed() < 5000)
            QThread::msleep(2);
        return Serial_Gone(spath1);
    };
    for (const char *form : {"@", "/dev/cu.@"}) {
        SCOPED_TRACE(form);
        const QString address = start(RecorderSimulator::Link::Tcp).portName().mid(1);
        sport1 = QLatin1String(form) + address;
        ASSERT_NE(Utils::sopen1(sport1), nullptr);
        sim.reset();
        ASSERT_TRUE(linkGoes()) << "the recorder's end did not close";
        RecorderSimConfig again;
        again.tcpPort = address.mid(address.lastIndexOf(QLatin1Char(':')) + 1).toInt();
        sim = std::make_unique<RecorderSimulator>(RecorderSimulator::Link::Tcp, again);
        EXPECT_EQ(Utils::checkpad(1), 0);
        EXPECT_EQ(settled(*sim, IDENT), IDENT);
        EXPECT_EQ(sim->connections(), 1);
        sclose1();
    }
    start(RecorderSimulator::Link::Pty);
    ASSERT_NE(Utils::sopen1(sport1), nullptr);
    sim.reset();
    ASSERT_TRUE(linkGoes()) << "the terminal's far end did not close";
    EXPECT_EQ(Utils::checkpad(1), -1) << "a terminal whose far end has gone does not open";
}

// Recorder Information names a TCP port as the Port menu's entry does, whichever form named it: the
// menu's "/dev/cu.@address" or a script's "@address"; and so does its error alert.
TEST_F(RecorderFixture, RecorderInformationNamesATcpPortAsThePortMenuDoes)
{
    RecorderSimulator &s = start(RecorderSimulator::Link::Tcp);
    const QString address = s.portName().mid(1);
    for (const QString &name : {QStringLiteral("/dev/cu.@") + address, QStringLiteral("@") + address}) {
        SCOPED_TRACE(name.toStdString());
        headless.reset();
        sport1 = name;
        Utils::CheckDevice(1);
        ASSERT_EQ(headless.alerts.size(), 1u);
        EXPECT_TRUE(alertText().startsWith(QLatin1String("Recorder info: |"))) << qPrintable(alertText());
        EXPECT_TRUE(alertText().endsWith("\rPort: TCP URL: " + address)) << qPrintable(alertText());
    }
    headless.reset();
    sim.reset();
    Utils::CheckDevice(1);
    ASSERT_EQ(headless.alerts.size(), 1u);
    EXPECT_EQ(alertText(), "Attention! | Serial Port error !\rPort: TCP URL: " + address);
}

TEST_F(RecorderFixture, ErrorAlertTexts)
{
    for (int code : {-1, -2, -3, -7})
        Utils::ZDError(code);
    ASSERT_EQ(headless.alerts.size(), 4u);
    EXPECT_EQ(alertText(0), "Attention! | Serial Port error !");
    EXPECT_EQ(alertText(1), "Attention! | Device does not respond !");
    EXPECT_EQ(alertText(2), "Attention! | Wrong device!");
    EXPECT_EQ(alertText(3), "Attention! | Wrong device!");
    EXPECT_EQ(headless.alerts[0].buttons, QStringList{"OK"});
}

TEST_P(OverEachLink, RecorderInformationClosesThePort)
{
    RecorderSimConfig cfg;
    cfg.subtype = 3;
    cfg.battery = "4.00V";
    cfg.cardKb = 512;
    cfg.version = 215;
    start(cfg);
    maxbaud = 4;
    Utils::CheckDevice(1);
    ASSERT_EQ(headless.alerts.size(), 1u);
    // The port as the Port menu names it: a TCP address as its "TCP URL:" entry.
    const QString named = GetParam() == RecorderSimulator::Link::Tcp ? "TCP URL: " + sport1.mid(1) : sport1;
    EXPECT_EQ(alertText(), QStringLiteral("Recorder info: | Recorder Type: %1\rFirmware Vers: 0215 : 115.2 kbaud\r"
                                          "Battery: 4.00V, Card: 512 kB\rPort: %2")
                               .arg(model_name(3), named));
    EXPECT_EQ(model_name(3), model_name(4));
    EXPECT_EQ(model_name(25), "unknown");
    EXPECT_EQ(spath1, nullptr);
}

// Recorder Information while port 1 is held by another (the service console) gives the port back as it
// found it, after a success as after a failure: open by the same name, so the holder goes on talking to
// its recorder. The identification goes to the recorder of the configured port, whichever the holder's.
TEST_P(OverEachLink, RecorderInformationGivesBackAPortItFoundOpen)
{
    struct Case {
        const char *name;
        bool holderIsNamed; // the holder's port is the configured one
        bool silent;        // the configured recorder does not answer
    } cases[] = {
        {"the configured port", true, false},
        {"another port", false, false},
        {"another port, the configured recorder silent", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        headless.reset();
        RecorderSimConfig cfg;
        cfg.silent = c.silent;
        RecorderSimulator &configured = start(cfg);
        RecorderSimulator holders(RecorderSimulator::Link::Pty);
        const QString held = c.holderIsNamed ? configured.portName() : holders.portName();
        ASSERT_NE(Utils::sopen1(held), nullptr);
        Utils::CheckDevice(1);
        ASSERT_EQ(headless.alerts.size(), 1u);
        EXPECT_EQ(headless.alerts[0].title, c.silent ? QStringLiteral("Attention!") : QStringLiteral("Recorder info:"));
        EXPECT_EQ(settled(configured, IDENT), IDENT.left(c.silent ? 3 : IDENT.size()));
        if (!c.holderIsNamed) {
            EXPECT_EQ(holders.received(), QByteArray()) << "the holder's recorder was asked";
        }
        ASSERT_NE(spath1, nullptr) << "the port was not given back";
        EXPECT_EQ(Utils::port1_name(), held);
        // Waited for behind what the recorder had received already (the identification's lines).
        const RecorderSimulator &holdersRecorder = c.holderIsNamed ? configured : holders;
        const QByteArray before = holdersRecorder.received();
        swrite1(QByteArray("zz\r"));
        EXPECT_TRUE(settled(holdersRecorder, before + "zz\r").endsWith("zz\r"));
        sclose1();
    }
}

TEST_F(RecorderFixture, FailedInformationRestoresTheBaudIndex)
{
    sport1 = tmp.filePath("absent");
    maxbaud = 3;
    Utils::CheckDevice(1);
    EXPECT_EQ(maxbaud, 3);
}

TEST_F(RecorderFixture, ClockCommandFields)
{
    const QDateTime t(QDate(2028, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(clock_command(t), QByteArray("C140709050328\r"));
}

// A channel line with the given two characters at offset 20.
QByteArray channelLine(const char *at20, const char *end = "\r")
{
    return QByteArray("C01 ECG") + QByteArray(13, ' ') + at20 + " $01" + end;
}

TEST_F(RecorderFixture, DefinitionLineFilter)
{
    ASSERT_EQ(channelLine("$0").indexOf('$'), 20);
    const QByteArray text = "V: 0215-56-07\r\n"
                            "XSKIPPED\r\n"
                            "*comment\r" +
                            channelLine("$0", "\r\n") + channelLine("$7") + channelLine("$8") + channelLine("$A") +
                            channelLine("x5") + "C03\r" + "\r" + "R: $0300\r" + "tail";
    EXPECT_EQ(definition_lines(text), (QList<QByteArray>{"V: 0215-56-07\r\n", channelLine("$0", "\r\n"),
                                                          channelLine("$7"), "\r", "R: $0300\r", "tail"}));
}

TEST_P(OverEachLink, DefinitionUploadSendsClockAndFilteredLines)
{
    set_local_time_source([] { return QDateTime(QDate(2028, 3, 5), QTime(14, 7, 9)); });
    RecorderSimulator &s = start();
    const QString def = tmp.filePath("a.def");
    QFile f(def);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("SA\r\nV: 0215-56-07\r\nX: 00000000\r\nC01 ECG    mV  001 $$1 $01\r\nC02 EMG    mV  001 $$9 $01\r\nE: $0001 $0000\r\n");
    f.close();
    EXPECT_EQ(ZDUtils::SendDefFile(def, 2), 0);
    const QByteArray expected = IDENT + "C140709050328\rSAP\r\nV: 0215-56-07\r\nC01 ECG    mV  001 $$1 $01\r\nE: $0001 $0000\r\n";
    EXPECT_EQ(settled(s, expected), expected);
}

TEST_P(OverEachLink, DefinitionUploadFailures)
{
    RecorderSimConfig cfg;
    start(cfg);
    const QString noCr = tmp.filePath("nocr.def");
    QFile f(noCr);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("only one line without its end");
    f.close();
    EXPECT_EQ(ZDUtils::SendDefFile(tmp.filePath("missing.def"), 0), -1);
    EXPECT_EQ(ZDUtils::SendDefFile(noCr, 0), -1);
}

TEST_P(OverEachLink, RecorderOfSubtype17TakesNoDefinition)
{
    RecorderSimConfig cfg;
    cfg.subtype = 17;
    RecorderSimulator &s = start(cfg);
    EXPECT_EQ(ZDUtils::SendDefFile(tmp.filePath("missing.def"), 0), 0);
    EXPECT_EQ(subtype, 17);
    EXPECT_EQ(settled(s, IDENT), IDENT);
}

TEST_P(OverEachLink, RecordingStartAndStop)
{
    set_local_time_source([] { return QDateTime(QDate(2027, 12, 31), QTime(23, 59, 58)); });
    RecorderSimulator &s = start();
    const QString def = tmp.filePath("b.def");
    QFile f(def);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("SA\rR: $0300\r");
    f.close();
    EXPECT_EQ(ZDUtils::StartRecording(def, 1), 0);
    const QByteArray started = IDENT + IDENT + "C235958311227\rSA\rR: $0300\r%9401\r%9023\rYA\r";
    EXPECT_EQ(settled(s, started), started);
    EXPECT_EQ(s.recordingStatus(), 1);

    // Already recording: refused after identification.
    s.clearLog();
    EXPECT_EQ(ZDUtils::StartRecording(QString(), 0), 2);
    EXPECT_EQ(settled(s, IDENT), IDENT);

    s.clearLog();
    EXPECT_EQ(ZDUtils::StopRecording(), 0);
    EXPECT_EQ(settled(s, IDENT + "#\r"), IDENT + "#\r");
    EXPECT_EQ(spath1, nullptr);
    EXPECT_EQ(s.recordingStatus(), 0);

    // Not recording: the stop sends nothing after identification.
    s.clearLog();
    EXPECT_EQ(ZDUtils::StopRecording(), 0);
    EXPECT_EQ(settled(s, IDENT), IDENT);

    s.clearLog();
    EXPECT_EQ(ZDUtils::StartRecording(QString(), 0), 0);
    EXPECT_EQ(settled(s, IDENT + "%9401\r%9023\rYO\r"), IDENT + "%9401\r%9023\rYO\r");
}

TEST_P(OverEachLink, RecordingStartResultCodes)
{
    RecorderSimConfig cfg;
    cfg.silent = true;
    start(cfg);
    EXPECT_EQ(ZDUtils::StartRecording(QString(), 0), 1);
    EXPECT_EQ(ZDUtils::StopRecording(), 1);
    sim.reset();
    start();
    EXPECT_EQ(ZDUtils::StartRecording(tmp.filePath("missing.def"), 0), 4);
}

TEST_P(OverEachLink, StatusItems)
{
    RecorderSimConfig cfg;
    cfg.recstatus = 1;
    cfg.statusLines = {"a", "bb", "", "dddd", "e", "f", "g", "h"};
    RecorderSimulator &s = start(cfg);
    EXPECT_EQ(ZDUtils::Get_ZDStat(), QStringLiteral("1,a,bb,,dddd,e,f,g,h"));
    EXPECT_EQ(settled(s, IDENT + "%0d0902060708030a0a\r"), IDENT + "%0d0902060708030a0a\r");
}

TEST_P(OverEachLink, StatusOfASilentRecorderIsEmpty)
{
    RecorderSimConfig cfg;
    cfg.silent = true;
    start(cfg);
    EXPECT_EQ(ZDUtils::Get_ZDStat(), QString());
}

// ---- Memory card ----

TEST_P(OverEachLink, CardReadWritesExactlyTheFileLength)
{
    // 2500 bytes: the first block, then three kilobyte rounds of which the last is partly used.
    RecorderSimConfig cfg;
    cfg.card = RecorderSimulator::makeCard(2500);
    RecorderSimulator &s = start(cfg);
    const QString dest = tmp.filePath("card.zdd");
    buffers[9] = 123;
    EXPECT_EQ(ZDUtils::ReadZDD(QString(), dest, 9), 0);
    EXPECT_EQ(buffers[9], 2500);
    EXPECT_EQ(readFile(dest), rawImage(cfg.card));
    // One block, then four per kilobyte round: 1 + 3 * 4 blocks, each acknowledged. The count is read once
    // the simulator has taken every byte: the last acknowledgement may still be on its way when ReadZDD returns.
    const QByteArray expected = IDENT + "X00000000\r" + QByteArray(13, '\x11') + "\r";
    EXPECT_EQ(settled(s, expected), expected);
    EXPECT_EQ(s.acknowledgements(), 13);
}

TEST_P(OverEachLink, CardWithAWrongSyncWordIsRefused)
{
    RecorderSimConfig cfg;
    cfg.card = RecorderSimulator::makeCard(1000);
    cfg.card[0] = 0x12;
    RecorderSimulator &s = start(cfg);
    const QString dest = tmp.filePath("bad.zdd");
    EXPECT_EQ(ZDUtils::ReadZDD(QString(), dest, 0), -4);
    EXPECT_EQ(buffers[0], -4);
    EXPECT_FALSE(QFile::exists(dest));
    const QByteArray expected = IDENT + "X00000000\r\x11\r";
    EXPECT_EQ(settled(s, expected), expected);
}

// A header that claims a length shorter than the header itself (0 or 5 bytes) is no recording's header:
// the read fails as for a wrong sync word and the file already at the destination stays.
TEST_P(OverEachLink, CardHeaderShorterThanAHeaderIsRefused)
{
    RecorderSimConfig cfg;
    cfg.card = RecorderSimulator::makeCard(1000);
    cfg.card[8] = cfg.card[9] = cfg.card[10] = 0;
    cfg.card[11] = 5;
    start(cfg);
    const QString dest = tmp.filePath("card.raw");
    writeFile(dest, "the card read before");
    EXPECT_EQ(ZDUtils::ReadZDD(QString(), dest, 0), -4);
    EXPECT_EQ(buffers[0], -4);
    EXPECT_EQ(readFile(dest), "the card read before");
}

TEST_P(OverEachLink, CardThatStopsSendingLeavesNoFile)
{
    RecorderSimConfig cfg;
    cfg.card = RecorderSimulator::makeCard(5000);
    cfg.cardBlocksBeforeSilence = 3;
    start(cfg);
    const QString dest = tmp.filePath("broken.zdd");
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(ZDUtils::ReadZDD(QString(), dest, 4), CARD_READ_BROKEN_OFF);
    EXPECT_LT(t.elapsed(), CARD_BLOCK_TIMEOUT_MS + 4000);
    EXPECT_EQ(buffers[4], CARD_READ_BROKEN_OFF);
    EXPECT_FALSE(QFile::exists(dest));
}

TEST_P(OverEachLink, WrongBlockSumIsReportedAndTheReadGoesOn)
{
    RecorderSimConfig cfg;
    cfg.card = RecorderSimulator::makeCard(300);
    cfg.badSumBlock = 1;
    start(cfg);
    ASSERT_EQ(Utils::checkpad(1), 0);
    swrite1(QByteArray("X00000000\r"));
    uint8_t block[CARD_BLOCK_DATA];
    EXPECT_EQ(_rd1kb(block), 0);
    EXPECT_EQ(_rd1kb(block), 1);
    EXPECT_EQ(block[0], uint8_t(cfg.card[256]));
}

TEST_F(RecorderFixture, CardReadWithoutRecorderOrDrive)
{
    sport1 = tmp.filePath("absent");
    EXPECT_EQ(ZDUtils::ReadZDD(QString(), tmp.filePath("x.zdd"), 2), -3);
    EXPECT_EQ(buffers[2], -3);
}

TEST_F(RecorderFixture, CardReadFromADrive)
{
    QTemporaryDir drive;
    const QByteArray card = RecorderSimulator::makeCard(5000);
    QFile f(drive.filePath("zddata.raw"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(card);
    f.close();
    set_card_roots([&] { return QStringList{tmp.filePath("empty"), drive.path()}; });
    const QString dest = tmp.filePath("fromdrive.zdd");
    EXPECT_EQ(ZDUtils::ReadZDD(QString(), dest, 0), 0);
    EXPECT_EQ(buffers[0], 5000);
    EXPECT_EQ(readFile(dest), rawImage(card));

    QFile g(drive.filePath("zddata.raw"));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(QByteArray(100, '\0'));
    g.close();
    EXPECT_EQ(ZDUtils::ReadZDD(QString(), tmp.filePath("bad.zdd"), 0), -1);
    EXPECT_EQ(buffers[0], -1);

    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(card);
    g.close();
    EXPECT_EQ(ZDUtils::ReadZDD(QString(), tmp.filePath("no/such/folder/x.zdd"), 0), -2);

    // A header claiming less than a header: the read failure, and the file there stays.
    const QString kept = tmp.filePath("card.raw");
    writeFile(kept, "the card read before");
    for (const char claimed : {char(0), char(5)}) {
        QByteArray shortHeader = card;
        shortHeader[8] = shortHeader[9] = shortHeader[10] = 0;
        shortHeader[11] = claimed;
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write(shortHeader);
        g.close();
        EXPECT_EQ(ZDUtils::ReadZDD(QString(), kept, 0), -1);
        EXPECT_EQ(readFile(kept), "the card read before");
    }
}

INSTANTIATE_TEST_SUITE_P(Links, OverEachLink,
                         ::testing::Values(RecorderSimulator::Link::Pty, RecorderSimulator::Link::Tcp), linkName);

} // namespace
