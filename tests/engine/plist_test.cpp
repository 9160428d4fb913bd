/*
 * Checks the property-list reader and writer for arrays of texts against python's plistlib, so
 * that an error shared by both of our directions can't hide. Each list goes out through our writer
 * and comes back from python as JSON, then goes to python as JSON and comes back through our
 * reader. Two further tests feed the reader hand-written XML: scalar types it turns into text, and
 * documents it must refuse.
 */
#include "engine/plist.h"
#include "tests/support/FileOracle.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A value that is no JSON string becomes an empty text instead of being dropped, so it still shows
// up as a difference in the comparison.
QStringList fromJson(const QByteArray &json)
{
    QStringList list;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        list << v.toString();
    return list;
}

QByteArray toJson(const QStringList &list)
{
    return QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact);
}

// The lists cover no entries, empty entries in front of a filled one, whitespace that must
// survive, characters XML has to escape, and a character outside the 16-bit range, which QString
// holds as two units.
const QList<QStringList> ENTRY_LISTS = {
    {},
    {QStringLiteral("Helvetica")},
    {QString(), QString(), QStringLiteral("x")},
    {QStringLiteral("  blanks kept  "), QStringLiteral("tab\there"), QStringLiteral("two\nlines")},
    {QStringLiteral("<a & b>"), QStringLiteral("\"quoted\" 'single'"), QStringLiteral("]]>")},
    {QStringLiteral("Müller Ä ß"), QStringLiteral("日本語"), QStringLiteral("emoji \U0001F600")},
    {QStringLiteral("/dev/cu.@192.168.1.10:2000"), QStringLiteral("0x0000abcd")},
};

} // namespace

// Our writer read by python's plistlib, and plistlib's writer read by ours, for the same entries.
TEST(PlistTest, AgreesWithPythonPlistlibBothWays)
{
    for (const QStringList &entries : ENTRY_LISTS) {
        SCOPED_TRACE(entries.join(QLatin1Char('|')).toStdString());
        const QByteArray ours = plist::writeStringArray(entries);
        const QByteArray readByPython = python(QStringLiteral(
            "import sys, plistlib, json; v = plistlib.loads(sys.stdin.buffer.read()); "
            "assert isinstance(v, list); sys.stdout.write(json.dumps(v))"), ours);
        EXPECT_EQ(fromJson(readByPython), entries);

        const QByteArray written = python(QStringLiteral(
            "import sys, plistlib, json; sys.stdout.buffer.write(plistlib.dumps(json.loads(sys.stdin.read())))"),
                                          toJson(entries));
        auto read = plist::readStringArray(written);
        // The assertion has to come before the dereference below, as a refused document yields no
        // value.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, entries);
    }
}

// Integers and reals come back as the digits written in the file, and a self-closed string counts
// as an empty entry, not as a missing one.
TEST(PlistTest, NumbersStoredByAnotherEditorReadAsText)
{
    const QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
                           "<string>a</string><integer>18</integer><real>4.5</real><string/></array></plist>";
    auto read = plist::readStringArray(xml);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, (QStringList{"a", "18", "4.5", ""}));
}

// One unsuitable element refuses the whole document; no partial list is returned. The cases
// include a wrong root, nesting, a boolean, stray text, unclosed or mismatched tags and content
// behind the root.
TEST(PlistTest, AnythingButAnArrayOfTextsIsRefused)
{
    const QList<QByteArray> bad = {
        "",
        "not xml at all",
        "<plist version=\"1.0\"><dict><key>a</key><string>b</string></dict></plist>",
        "<plist version=\"1.0\"><array><array><string>a</string></array></array></plist>",
        "<plist version=\"1.0\"><array><string>a</string><true/></array></plist>",
        "<plist version=\"1.0\"><array><string>a<b/></string></array></plist>",
        "<plist version=\"1.0\"><array><string>a</string></array>",
        "<plist version=\"1.0\"><array><string>a</string></array></plist><plist/>",
        "<array><string>a</string></array>",
        "<plist version=\"1.0\"><array>stray<string>a</string></array></plist>",
        "<plist version=\"1.0\"><array><string>a</strin></array></plist>",
    };
    for (const QByteArray &xml : bad)
        EXPECT_FALSE(plist::readStringArray(xml).has_value()) << xml.constData();
}
