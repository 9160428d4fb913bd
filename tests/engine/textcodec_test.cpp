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

// Texts saved as UTF-16 with a byte-order mark, in both byte orders, as python's codecs write them: both
// chains show the text (without the mark) however the rest of its bytes would read in the 8-bit
// encodings; a file without the mark, or with the UTF-8 one, goes down the chain as before.
TEST(TextCodecTest, Utf16TextsAreKnownByTheirByteOrderMark)
{
    const QString text = QStringLiteral("UTF-16 Grüße ĳ €\r\n\U0001F600 end");
    const QByteArray utf8 = text.toUtf8();
    struct Case {
        const char *codec;
        const char *mark; // python writes the mark for these codecs itself unless given here
    };
    const Case cases[] = {{"utf-16-le", "\\xff\\xfe"}, {"utf-16-be", "\\xfe\\xff"}, {"utf-16", ""}};
    for (const Case &c : cases) {
        const QByteArray bytes = python(QStringLiteral("import sys; t = sys.stdin.buffer.read().decode('utf-8'); "
                                                       "sys.stdout.buffer.write(b'%1' + t.encode(sys.argv[1]))")
                                            .arg(QString::fromLatin1(c.mark)),
                                        utf8, {QString::fromLatin1(c.codec)});
        ASSERT_TRUE(bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) << c.codec;
        EXPECT_EQ(textcodec::decodeUtf16ByMark(bytes), text) << c.codec;
        EXPECT_EQ(textcodec::decodeDocumentText(bytes), text) << c.codec;
        EXPECT_EQ(textcodec::decodeAutostartSource(bytes), text) << c.codec;
    }
    // A damaged file still shows what it holds: an odd last byte becomes U+FFFD, and a broken surrogate
    // pair costs nothing behind it.
    EXPECT_EQ(textcodec::decodeDocumentText(QByteArray("\xFF\xFE" "a\0b", 5)), QStringLiteral("a\uFFFD"));
    EXPECT_EQ(textcodec::decodeDocumentText(QByteArray("\xFE\xFF\xD8\x3D\0x", 6)).right(1), QStringLiteral("x"));
    EXPECT_EQ(textcodec::decodeDocumentText(QByteArray("\xFF\xFE", 2)), QString());
    // Without the mark nothing is taken for UTF-16: "ÿ" alone is Latin-1, and UTF-8's own mark stays UTF-8.
    EXPECT_FALSE(textcodec::decodeUtf16ByMark("\xFF" "a").has_value());
    EXPECT_FALSE(textcodec::decodeUtf16ByMark(QByteArray("a\0b\0", 4)).has_value());
    EXPECT_EQ(textcodec::decodeDocumentText("\xFF" "a"), QStringLiteral("ÿa"));
    EXPECT_EQ(textcodec::decodeDocumentText("\xEF\xBB\xBF" "ok").remove(QChar(0xFEFF)), QStringLiteral("ok"));
}

// The chains as files are read: a help text or script saved by iconv as UTF-16.
TEST(TextCodecTest, ReadTextFileTakesUtf16ByItsMark)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    writeFile(plain, "PRINT \"Gr\xC3\xBC\xC3\x9F" "e\"\n");
    for (const char *encoding : {"UTF-16", "UTF-16LE", "UTF-16BE"}) {
        const QString path = dir.filePath(QStringLiteral("%1.txt").arg(QLatin1String(encoding)));
        // iconv's UTF-16 writes a mark of its own; the explicit byte orders get one by hand.
        QByteArray bytes = tool(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"),
                                                          QString::fromLatin1(encoding), plain});
        if (QByteArray(encoding) == "UTF-16LE")
            bytes.prepend("\xFF\xFE");
        if (QByteArray(encoding) == "UTF-16BE")
            bytes.prepend("\xFE\xFF");
        writeFile(path, bytes);
        EXPECT_EQ(textcodec::readScriptFile(path, textcodec::Chain::Document), QStringLiteral("PRINT \"Grüße\"\n")) << encoding;
        EXPECT_EQ(textcodec::readTextFile(path, textcodec::Chain::Autostart), QStringLiteral("PRINT \"Grüße\"\n")) << encoding;
    }
}
