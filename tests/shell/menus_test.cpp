/*
 * Checks two menu models as plain values, with no window opened. startmenu::parse turns the bytes
 * of a menu file into title and path entries, or into no value when the bytes cannot be read as
 * text. portmenu::build takes the ports found, the stored port and the TCP address, and returns
 * the titles, the checked index and the port then in use. Tables of cases drive the larger tests,
 * and the case name is printed on failure.
 */
#include "shell/portmenu.h"
#include "shell/startmenu.h"
#include "shell_test_support.h"

using startmenu::Entry;

TEST(StartMenuTest, ParsesTitleAtPathLines)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QList<Entry> expected;
    };
    const QList<Case> cases = {
        {"plain", "Viewer@Gost/v.tcl\nRecorder@Gost/r.tcl\n", {{"Viewer", "Gost/v.tcl"}, {"Recorder", "Gost/r.tcl"}}},
        {"no final line feed", "A@a.tcl", {{"A", "a.tcl"}}},
        {"CR LF file still runs", "A@a.tcl\r\nB@b.tcl\r\n", {{"A", "a.tcl"}, {"B", "b.tcl"}}},
        {"lines without @ skipped", "\nheading only\nA@a.tcl\n\n\nB@b.tcl", {{"A", "a.tcl"}, {"B", "b.tcl"}}},
        {"third part ignored", "A@a.tcl@extra", {{"A", "a.tcl"}}},
        {"empty title or path kept", "@x.tcl\nT@\n", {{"", "x.tcl"}, {"T", ""}}},
        {"UTF-8 titles", "Grüße@Ordner mit Leerzeichen/ä.tcl", {{"Grüße", "Ordner mit Leerzeichen/ä.tcl"}}},
        {"empty file", "", {}},
    };
    for (const Case &c : cases) {
        auto parsed = startmenu::parse(c.bytes);
        // An empty file must give a value holding an empty list, which differs from no value at
        // all. The assertion also guards the dereference below.
        ASSERT_TRUE(parsed.has_value()) << c.name;
        EXPECT_EQ(*parsed, c.expected) << c.name;
    }
}

TEST(StartMenuTest, NeverTakesMoreThanSixteenEntries)
{
    QByteArray bytes;
    for (int i = 0; i < 40; ++i)
        bytes += "Entry " + QByteArray::number(i) + "@s" + QByteArray::number(i) + ".tcl\n";
    auto parsed = startmenu::parse(bytes);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), startmenu::MAX_ENTRIES);
    // Numbering starts at 0, so s15.tcl as the last path shows that the first sixteen of the forty
    // lines were kept, in order.
    EXPECT_EQ(parsed->last().path, QStringLiteral("s15.tcl"));
}

TEST(StartMenuTest, InvalidUtf8GivesTheFixedEntries)
{
    // The literal is split before the e because a hex escape takes in all hex digits that follow
    // it.
    EXPECT_FALSE(startmenu::parse("Gr\xFC\xDF" "e@a.tcl\n").has_value());
    const QList<Entry> fixed = startmenu::fixedEntries();
    ASSERT_EQ(fixed.size(), 4);
    EXPECT_EQ(fixed[0], (Entry{"Gostrawe Viewer", "GostrAwe/gostrawev.tcl"}));
    EXPECT_EQ(fixed[3], (Entry{"Dremalunt Recorder", "DremaLunt/dremaluntr.tcl"}));
}

// The checked item is the last port whose name begins with the stored one, the TCP entry for a stored port
// that ends with the TCP address, or else the first item; the checked serial port becomes the port in use.
TEST(PortMenuTest, ChecksTheLastPortBeginningWithTheStoredOne)
{
    const QStringList com = {"\\\\.\\COM3", "\\\\.\\COM31"};
    const QStringList dev = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0"};
    struct Case {
        const char *name;
        QStringList ports;
        QString sport1;
        QString tcpurl;
        int current;
        QString inUse; // sport1 after building
    };
    // Titles are the ports in order and then the TCP entry, so with the three dev ports index 3
    // means TCP. Every string ends with an empty one, so an empty address must be ruled out as a
    // match.
    const QList<Case> cases = {
        {"COM3 picks COM31, the last name beginning with it", com, "\\\\.\\COM3", "10.0.0.1", 1, "\\\\.\\COM31"},
        {"COM31", com, "\\\\.\\COM31", "10.0.0.1", 1, "\\\\.\\COM31"},
        {"exact name", dev, "/dev/ttyUSB1", "10.0.0.1", 1, "/dev/ttyUSB1"},
        {"a prefix of names picks the last", dev, "/dev/ttyUSB", "10.0.0.1", 1, "/dev/ttyUSB1"},
        {"absent port makes the first current", dev, "/dev/ttyUSB7", "10.0.0.1", 0, "/dev/ttyUSB0"},
        {"the word noport is an absent port", dev, "noport", "nopath", 0, "/dev/ttyUSB0"},
        {"no stored port", dev, "", "10.0.0.1", 0, "/dev/ttyUSB0"},
        {"TCP entry", dev, "/dev/cu.@10.0.0.1", "10.0.0.1", 3, "/dev/cu.@10.0.0.1"},
        {"TCP entry in the short form", dev, "@10.0.0.1", "10.0.0.1", 3, "@10.0.0.1"},
        {"empty TCP address never matches", dev, "/dev/ttyUSB9", "", 0, "/dev/ttyUSB0"},
        {"other TCP address", dev, "/dev/cu.@10.0.0.2", "10.0.0.1", 0, "/dev/ttyUSB0"},
        {"no serial port, TCP stored", {}, "/dev/cu.@10.0.0.1", "10.0.0.1", 0, "/dev/cu.@10.0.0.1"},
        {"no serial port, nothing stored", {}, "", "10.0.0.1", 0, ""},
        {"no serial port, absent port stored", {}, "noport", "", 0, "noport"},
    };
    for (const Case &c : cases) {
        const portmenu::Model m = portmenu::build(c.ports, c.sport1, c.tcpurl);
        EXPECT_EQ(m.current, c.current) << c.name;
        // With no serial port index 0 is the TCP entry, and the stored name stays as it was, even
        // "noport".
        EXPECT_EQ(m.sport1, c.inUse) << c.name;
        EXPECT_EQ(m.titles.size(), c.ports.size() + 1) << c.name;
        EXPECT_EQ(m.noSerialPort, c.ports.isEmpty()) << c.name;
    }
}

TEST(PortMenuTest, LinuxDeviceTitlesStayWhole)
{
    const portmenu::Model m = portmenu::build({"\\\\.\\COM3", "/dev/ttyUSB0", "odd"}, {}, "10.0.0.1:2000");
    EXPECT_EQ(m.titles, (QStringList{"COM3", "/dev/ttyUSB0", "odd", "TCP URL: 10.0.0.1:2000"}));
    EXPECT_EQ(portmenu::tcpPortName("10.0.0.1:2000"), QStringLiteral("/dev/cu.@10.0.0.1:2000"));
}
