#include "engine/textcodec.h"
#include "tests/support/FileOracle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

// The code points python gives for every byte from `from` to 0xFF in the named codec.
QList<int> pythonCodePoints(const char *codec, int from)
{
    const QByteArray json = python(QStringLiteral("import sys, json; c = sys.argv[1]; f = int(sys.argv[2]); "
                                                  "print(json.dumps([ord(bytes([b]).decode(c)) for b in range(f, 256)]))"),
                                   {}, {QString::fromLatin1(codec), QString::number(from)});
    QList<int> list;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        list << v.toInt();
    return list;
}

QByteArray bytesFrom(int from)
{
    QByteArray b;
    for (int i = from; i < 256; ++i)
        b += char(i);
    return b;
}

QList<int> codePoints(const QString &s)
{
    QList<int> list;
    for (QChar c : s)
        list << c.unicode();
    return list;
}

} // namespace

TEST(TextCodecTest, MacRomanAndLatin2TablesAgreeWithPython)
{
    EXPECT_EQ(codePoints(textcodec::decodeMacRoman(bytesFrom(0))), pythonCodePoints("mac_roman", 0));
    auto latin2 = textcodec::decodeLatin2(bytesFrom(0xA0));
    ASSERT_TRUE(latin2.has_value());
    EXPECT_EQ(codePoints(*latin2), pythonCodePoints("iso8859_2", 0xA0));
    QByteArray ascii;
    for (int i = 0; i < 0x80; ++i)
        ascii += char(i);
    EXPECT_EQ(textcodec::decodeLatin2(ascii), QString::fromLatin1(ascii));
}

TEST(TextCodecTest, DecodingChainsPickTheFirstEncodingThatFits)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QString document;  // UTF-8, Latin-1, Mac Roman
        QString autostart; // UTF-8, Latin-2, Mac Roman
    };
    const QList<Case> cases = {
        {"ASCII", "PRINT 1\n", "PRINT 1\n", "PRINT 1\n"},
        {"UTF-8", "Gr\xC3\xBC\xC3\x9F" "e", QStringLiteral("Grüße"), QStringLiteral("Grüße")},
        {"Latin-1 umlauts", "Gr\xFC\xDF" "e \xE4", QStringLiteral("Grüße ä"), QStringLiteral("Grüße ä")},
        {"Latin-2 letters", "\xB9\xE8", QStringLiteral("¹è"), QStringLiteral("šč")},
        {"Mac Roman umlauts", "\x8A\x9A\x9F \x80", QStringLiteral("äöü Ä"), QStringLiteral("äöü Ä")},
        {"truncated UTF-8 sequence", "a\xC3", QStringLiteral("aÃ"), QStringLiteral("aĂ")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(textcodec::decodeDocumentText(c.bytes), c.document) << c.name;
        EXPECT_EQ(textcodec::decodeAutostartSource(c.bytes), c.autostart) << c.name;
    }
}

TEST(TextCodecTest, LineEndsBecomeOneLineFeedEach)
{
    struct Case {
        QString in;
        QString out;
    };
    const QList<Case> cases = {
        {"a\r\nb\r\n", "a\nb\n"},  {"a\rb\r", "a\nb\n"},   {"a\r\r\nb", "a\n\nb"},
        {"a\n\rb", "a\n\nb"},      {"\r\n\r\n", "\n\n"},   {"no ends", "no ends"},
        {"\r", "\n"},              {"mixed\r\nlf\ncr\r", "mixed\nlf\ncr\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(textcodec::normaliseLineEnds(c.in), c.out) << c.in.toStdString();
}

TEST(TextCodecTest, ReadTextFileDecodesByChain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.tcl"));
    writeFile(path, "Gr\xFC\xDF" "e");
    EXPECT_FALSE(textcodec::readTextFile(path, textcodec::Chain::Utf8Only).has_value());
    EXPECT_EQ(textcodec::readTextFile(path, textcodec::Chain::Document), QStringLiteral("Grüße"));
    EXPECT_FALSE(textcodec::readTextFile(dir.filePath(QStringLiteral("missing.tcl")), textcodec::Chain::Document).has_value());
}
