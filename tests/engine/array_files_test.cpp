// Arrays and variables in files: AEXPORT, AIMPORT of text tables and 16-bit files, STORE and RESTORE of
// variables and arrays, checked against python (struct, plistlib) where a file crosses to other programs.
#include "file_fixture.h"

#include "engine/array_io.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

using ArrayFiles = FileScript;

std::vector<double> contents(const ABUFF &a)
{
    return a.ADRESS ? std::vector<double>(a.ADRESS, a.ADRESS + a.SIZE) : std::vector<double>{};
}

// The entries of a property list as python's plistlib reads them.
QStringList plistlib_entries(const QString &path)
{
    const QByteArray json = python(QStringLiteral("import sys, json, plistlib; "
                                                  "print(json.dumps(plistlib.load(open(sys.argv[1], 'rb'))))"),
                                   {}, {path});
    QStringList out;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        out << v.toString();
    return out;
}

// A property list of the given strings written by plistlib.
void plistlib_write(const QString &path, const QStringList &entries)
{
    python(QStringLiteral("import sys, json, plistlib; "
                          "plistlib.dump(json.loads(sys.stdin.read()), open(sys.argv[1], 'wb'))"),
           QJsonDocument(QJsonArray::fromStringList(entries)).toJson(), {path});
}

TEST_F(ArrayFiles, ExportedTextFiles)
{
    struct Case {
        const char *script;
        uint16_t error;
        QByteArray bytes;
    } cases[] = {
        {"SET ALEN a1, 2\na1 = 1.5, -2\nAEXPORT \"/x.txt\", 1\n", 0, "1.5000\r\n-2.0000\r\n"},
        // The decimal point stays "." whatever NFORMAT sets for printing.
        {"SET ALEN a1, 2\na1 = 1.5, -2\nNFORMAT = 5,1\nENDLINE = \"\\n\"\nAEXPORT \"/x.txt\", 1, 7, 9\n", 0,
         "  1.5\n -2.0\n"},
        {"AEXPORT \"/x.txt\", 2\n", RT_PARAM_ERROR, "old"}, // not defined
        {"SET ALEN a1, 1\nAEXPORT \"/x.txt\", 101\n", RT_PARAM_ERROR, "old"},
        {"SET ALEN a1, 1\nAEXPORT \"/missing/x.txt\", 1\n", RT_PARAM_ERROR, "old"},
        // The system's full device: a base folder that exists at the root stands as it is.
        {"SET ALEN a1, 1\nDEFINE PATH \"/dev\"\nAEXPORT \"/full\", 1\n", RT_FILE_ERROR, "old"},
    };
    for (const Case &c : cases) {
        SetUp();
        put("x.txt", "old");
        runIn(c.script);
        EXPECT_EQ(ex->rterror, c.error) << c.script;
        EXPECT_EQ(get("x.txt"), c.bytes) << c.script;
    }
}

TEST_F(ArrayFiles, LongNumbersAreWrittenWhole)
{
    // 1e36 takes 37 digits before the point: the line is written whole, whatever its length.
    runIn("SET ALEN a1, 1\na1 = 1000000*1000000*1000000*1000000*1000000*1000000\nAEXPORT \"/x.txt\", 1\n");
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_EQ(get("x.txt"), python(QStringLiteral("import sys; sys.stdout.write('%.4f\\r\\n' % 1e36)")));
}

TEST_F(ArrayFiles, ExportImportRoundTrip)
{
    runIn("SET ALEN a1, 2\na1 = 1.5, -2\nAEXPORT \"/x.txt\", 1\nAIMPORT \"/x.txt\", 4, 1\nPRINT a4[1], a4[2], a4[3], a4[-1]\n");
    EXPECT_EQ(ex->rterror, 0);
    // A file ending with a line end gives a last element equal to the one before.
    EXPECT_EQ(headless.printed, QStringLiteral("1,5000-2,0000-2,00003,0000"));
    EXPECT_EQ(AImport(at("x.txt"), 4, 1, 2), 0);
    EXPECT_EQ(contents(abuffers[3]), (std::vector<double>{1.5, -2}));
}

TEST_F(ArrayFiles, SixteenBitFiles)
{
    // The file from python's struct module: signed little-endian 16-bit values.
    put("w.bin", python(QStringLiteral("import sys, struct; sys.stdout.buffer.write(struct.pack('<4h', 1, -2, 32767, -32768))")));
    put("odd.bin", QByteArray("\x05\x00\xff\xff\x07", 5));
    runIn("AIMPORT \"/w.bin\", -3, 1\nPRINT a3[-1], \" \", a3[4]\n");
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_EQ(headless.printed, QStringLiteral("6,0000 -32768,0000"));
    ASSERT_EQ(AImport(at("w.bin"), -3, 1, 0), 0);
    ASSERT_EQ(AImport(at("odd.bin"), -100, 1, 0), 0);
    EXPECT_EQ(contents(abuffers[2]), (std::vector<double>{1, -2, 32767, -32768, 0, 0}));
    EXPECT_EQ(abuffers[2].CPOS, 5u);
    EXPECT_EQ(contents(abuffers[99]), (std::vector<double>{5, -1, 0, 0})); // 5 bytes: 4 elements
    EXPECT_EQ(abuffers[99].CPOS, 3u);
}

TEST_F(ArrayFiles, ImportErrors)
{
    put("t.txt", "1\n");
    for (const char *script : {"AIMPORT \"/t.txt\", 1, 0\n", "AIMPORT \"/t.txt\", 1, 40000\n",
                               "AIMPORT \"/t.txt\", 101, 1\n", "AIMPORT \"/t.txt\", -101, 1\n",
                               "AIMPORT \"/t.txt\", 0, 1\n", "AIMPORT \"/none.txt\", 1, 1\n",
                               "AIMPORT \"/none.txt\", -1, 1\n"}) {
        SetUp();
        put("t.txt", "1\n");
        runIn(script);
        EXPECT_EQ(ex->rterror, RT_PARAM_ERROR) << script;
    }
}

TEST_F(ArrayFiles, StoreAndRestoreVariables)
{
    for (int k = 0; k < NUM_SBUFFERS; ++k)
        sbuffers[k] = QStringLiteral("s%1").arg(k + 1);
    sbuffers[94] = QString(); // no text: stored as the empty text
    sbuffers[95] = QStringLiteral("<&> \"quoted\" Grüße");
    sbuffers[97] = QStringLiteral("cell\r\n"); // as SIMPORT leaves the last field of a line
    for (int k = 0; k < NUM_BUFFERS; ++k)
        buffers[k] = k + 1 + 0.25;
    buffers[999] = 1234567.891;
    buffers[998] = 1e-7;
    buffers[997] = -0.1;
    buffers[996] = 123456789012.125;
    runKeepingVariables(QStringLiteral("STORE \"/v.plist\"\n"));
    ASSERT_EQ(ex->rterror, 0);

    const QStringList entries = plistlib_entries(at("v.plist"));
    ASSERT_EQ(entries.size(), 62);
    EXPECT_EQ(entries.at(0), QStringLiteral("s100"));
    EXPECT_EQ(entries.at(2), QStringLiteral("cell\r\n"));
    EXPECT_EQ(entries.at(4), QStringLiteral("<&> \"quoted\" Grüße"));
    EXPECT_EQ(entries.at(5), QString());
    EXPECT_EQ(entries.at(10), QStringLiteral("s90"));
    EXPECT_EQ(entries.at(11), QStringLiteral("1234567.891000")); // "%f" where it is exact
    EXPECT_EQ(entries.at(12), QStringLiteral("1e-07"));          // "%f" would give 0.000000
    EXPECT_EQ(entries.at(13), QStringLiteral("-0.100000"));
    EXPECT_EQ(entries.at(14), QStringLiteral("123456789012.125000"));
    EXPECT_EQ(entries.at(61), QStringLiteral("950.250000"));

    const auto saved_s = std::vector<QString>(sbuffers + 89, sbuffers + 100);
    const auto saved_b = std::vector<double>(buffers + 949, buffers + 1000);
    for (int k = 0; k < NUM_SBUFFERS; ++k)
        sbuffers[k] = QStringLiteral("x");
    for (double &b : buffers)
        b = -1;
    runKeepingVariables(QStringLiteral("RESTORE \"/v.plist\"\n"));
    ASSERT_EQ(ex->rterror, 0);
    std::vector<QString> want_s = saved_s;
    want_s[5] = QStringLiteral(""); // variable 95 had no text
    EXPECT_EQ(std::vector<QString>(sbuffers + 89, sbuffers + 100), want_s);
    EXPECT_EQ(std::vector<double>(buffers + 949, buffers + 1000), saved_b); // full precision
    EXPECT_EQ(sbuffers[88], QStringLiteral("x"));
    EXPECT_EQ(buffers[948], -1);
}

TEST_F(ArrayFiles, RestoreFilesWrittenElsewhere)
{
    // The older layout of 60 entries, written the old way ("%f"), by another writer.
    QStringList old;
    for (int k = 0; k < 10; ++k)
        old << QStringLiteral("t%1").arg(100 - k);
    for (int k = 0; k < 50; ++k)
        old << QStringLiteral("%1.500000").arg(1000 - k);
    plistlib_write(at("old.plist"), old);
    runIn("RESTORE \"/old.plist\"\n");
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_EQ(sbuffers[99], QStringLiteral("t100"));
    EXPECT_EQ(sbuffers[90], QStringLiteral("t91"));
    EXPECT_EQ(sbuffers[89], QString()); // the older layout stops at 91
    EXPECT_EQ(buffers[999], 1000.5);
    EXPECT_EQ(buffers[950], 951.5);
    EXPECT_EQ(buffers[949], 0);

    struct Case {
        QStringList entries; // written by plistlib; empty: no file
        const char *flags;
    } failures[] = {
        {{}, "0"},                                        // missing file
        {QStringList(61, QStringLiteral("1")), "0"},      // neither layout
        {QStringList(3, QStringLiteral("1")), "65536*101+2"}, // bad array number
        {QStringList(), "65536*3+2"},                 // missing file in array mode
    };
    for (const Case &c : failures) {
        SetUp();
        buffers[999] = 7;
        if (!c.entries.isEmpty())
            plistlib_write(at("f.plist"), c.entries);
        runKeepingVariables(QStringLiteral("RESTORE \"/f.plist\", %1\n").arg(QString::fromUtf8(c.flags)));
        EXPECT_EQ(ex->rterror, RT_FILE_ERROR) << c.flags;
        EXPECT_EQ(buffers[999], 7) << c.flags;
    }
    SetUp();
    put("broken.plist", "<plist><array><string>1</string>");
    runIn("RESTORE \"/broken.plist\", 65536*3+2\n");
    EXPECT_EQ(ex->rterror, RT_FILE_ERROR);
}

TEST_F(ArrayFiles, StoreAndRestoreArrays)
{
    runIn("SET ALEN a4, 4\na4 = 1234567.891, 0.0000001, -3, 0.1\nSTORE \"/a.plist\", 65536*4+2\n"
          "SET ALEN a7, 1, 16\nRESTORE \"/a.plist\", 65536*7+2\n"
          "PRINT a7[-1], \" \", a7[-2]\n");
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_EQ(headless.printed, QStringLiteral("4,0000 16,0000")); // FLAGS kept
    EXPECT_EQ(plistlib_entries(at("a.plist")),
              (QStringList{"1234567.891000", "1e-07", "-3.000000", "0.100000"}));

    // Read back in a second run: the numbered arrays end with the run that made them.
    runIn("SET ALEN a7, 1\nRESTORE \"/a.plist\", 65536*7+2\nb1 = a7[1]\nb2 = a7[2]\n");
    EXPECT_EQ(buffers[0], 1234567.891);
    EXPECT_EQ(buffers[1], 1e-7);

    // An undefined array or a bad number writes nothing; STORE reports no failure.
    put("u.plist", "keep");
    runIn("STORE \"/u.plist\", 65536*5+2\nSTORE \"/u.plist\", 65536*200+2\n");
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_EQ(get("u.plist"), "keep");
    // A store that cannot be written leaves the old file whole.
    runIn("STORE \"/missing/v.plist\"\n");
    EXPECT_EQ(ex->rterror, 0);
}

TEST_F(ArrayFiles, StoredNumberTexts)
{
    for (double v : {0.0, -0.0, 1.5, 1e-7, 1e300, -1e-300, 0.1, 1.0 / 3, 123456.7890123, double(INFINITY), -double(INFINITY)}) {
        const QString text = store_number_text(v);
        const double back = stored_number(text);
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text.toStdString();
    }
    EXPECT_TRUE(std::isnan(stored_number(store_number_text(NAN))));
    EXPECT_EQ(stored_number(QStringLiteral("abc")), 0);
    EXPECT_EQ(stored_number(QStringLiteral(" 2.5x")), 2.5);
}

} // namespace
