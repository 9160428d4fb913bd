// Picture export read back by tools that are not ours: ImageMagick's identify for the format and size,
// poppler's pdfinfo for PDF pages, python for the pixels of BMP files; the format follows the extension
// in any case, and a picture that cannot be written is reported.
#include "screens_test_support.h"

#include "engine/TCL_structs.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>

namespace {

using Export = ScriptRun;

// The script: a 60 x 30 buffer 3 filled with colour 16, with a red block at its top left.
const char *const PREPARE = "SET SCREEN 100, 80\n"
                            "NEW SCREEN\n"
                            "SCREEN 3, 60, 30\n"
                            "SCREEN 131\n"
                            "CLR SCREEN 16\n"
                            "DEFINE COLOR 60, 1000, 0, 0\n"
                            "FRAME 0, 0, 10, 10, 60, 60, 0\n";

struct FormatCase {
    const char *name;
    const char *magick; // identify's format name
};

TEST_F(Export, FormatByExtensionInAnyCase)
{
    const FormatCase cases[] = {
        {"a.png", "PNG"},   {"b.PNG", "PNG"},   {"c.pngx", "PNG"},  {"d.tif", "TIFF"}, {"e.TIFF", "TIFF"},
        {"f.bmp", "BMP"},   {"g.Bmp", "BMP"},   {"h.jpg", "JPEG"},  {"i", "JPEG"},     {"j.xyz", "JPEG"},
        {"k.pdf", "PDF"},
    };
    QString script = QString::fromLatin1(PREPARE);
    for (const FormatCase &c : cases)
        script += QStringLiteral("SAVE PICT \"%1\", 3\n").arg(QLatin1String(c.name));
    ASSERT_EQ(run(script + QStringLiteral("END\n")), 0);
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QLatin1String(c.name));
        ASSERT_TRUE(QFile::exists(path));
        if (QLatin1String(c.magick) == QLatin1String("PDF")) {
            const QByteArray info = tool(QStringLiteral("pdfinfo"), {path}).simplified();
            EXPECT_TRUE(info.contains("Pages: 1")) << info.toStdString();
            EXPECT_TRUE(info.contains("Page size: 60 x 30 pts")) << info.toStdString();
            continue;
        }
        // identify reads the bytes and names what it found (BMP3 for the classic BMP header).
        QByteArray id = tool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), path});
        id.replace("BMP3", "BMP");
        EXPECT_EQ(id.trimmed(), QByteArray(c.magick) + " 60 30");
    }
}

TEST_F(Export, PixelsSurviveTheRoundTrip)
{
    ASSERT_EQ(run(QString::fromLatin1(PREPARE) + QStringLiteral("SAVE PICT \"p.bmp\", 3\nSAVE PICT \"p.png\", 3\nEND\n")), 0);
    // A BMP read by hand: the pixel rows lie bottom-up from the offset in bytes 10..13.
    const QByteArray out = tool(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"), QStringLiteral(R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
off, = struct.unpack_from('<I', d, 10)
w, h = struct.unpack_from('<ii', d, 18)
bpp, = struct.unpack_from('<H', d, 28)
stride = ((w * bpp // 8) + 3) & ~3
def px(x, y):
    row = (h - 1 - y) if h > 0 else y
    i = off + row * stride + x * (bpp // 8)
    b, g, r = d[i], d[i + 1], d[i + 2]
    return '%d,%d,%d' % (r, g, b)
print(w, abs(h), px(5, 5), px(40, 20))
)"),
                                 file(QStringLiteral("p.bmp"))});
    EXPECT_EQ(out.trimmed(), QByteArray("60 30 255,0,0 0,31,0"));
    const QImage png(file(QStringLiteral("p.png")));
    EXPECT_EQ(pixel(png, 5, 5), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(png, 40, 20), (Rgb{0, 31, 0}));
    EXPECT_EQ(png.pixelColor(40, 20).alpha(), 255);
}

TEST_F(Export, StoredSizeAndScreenGrab)
{
    picture(QStringLiteral("big.png"), 1000, 500, QColor(200, 10, 10));
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 120, 90\n"
                                 "NEW SCREEN\n"
                                 "DRAW PICT \"big.png\", 0, 0, 200, 100, 0, 4\n"
                                 "SAVE PICT \"stored.png\", 4\n"
                                 "SAVE PICT \"grab.tif\", 1025\n"
                                 "END\n")),
              0);
    EXPECT_EQ(tool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%w %h"),
                                               file(QStringLiteral("stored.png"))}),
              QByteArray("200 100"));
    EXPECT_EQ(tool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"),
                                               file(QStringLiteral("grab.tif"))}),
              QByteArray("TIFF 120 90"));
}

struct FailCase {
    const char *name;
    const char *statement;
};

TEST_F(Export, NumbersThatSelectNothingAndFailedWrites)
{
    const FailCase cases[] = {
        {"no such grab", "SAVE PICT \"x.png\", 1027\n"},
        {"second screen not open", "SAVE PICT \"x.png\", 1026\n"},
        {"buffer above 32", "SAVE PICT \"x.png\", 33\n"},
        {"empty buffer", "SAVE PICT \"x.png\", 9\n"},
        {"no picture window", "SAVE PICT \"x.png\", -1\n"},
        {"folder missing", "SAVE PICT \"/tmp/no-such-folder-kolv/x.png\", 3\n"},
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(QString::fromLatin1(PREPARE) + QLatin1String(c.statement)), RT_FILE_ERROR);
        EXPECT_FALSE(QFile::exists(file(QStringLiteral("x.png"))));
    }
}

// A disk that fills while a picture is written: the statement fails with the file error and the picture
// saved earlier at that name stays as it was, in each format, with no work file left beside it.
TEST_F(Export, AFullDiskKeepsTheEarlierPicture)
{
    for (const char *name : {"full.bmp", "full.tif", "full.pdf", "full.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = file(QLatin1String(name));
        writeFile(path, "the picture of an earlier run");
        int rc = 0;
        {
            FileSizeLimit full(256);
            ASSERT_TRUE(full.ok());
            rc = run(QString::fromLatin1(PREPARE) + QStringLiteral("SAVE PICT \"%1\", 3\n").arg(QLatin1String(name)));
        }
        EXPECT_EQ(rc, RT_FILE_ERROR);
        EXPECT_EQ(readFile(path), QByteArray("the picture of an earlier run"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")), QStringList())
            << "no work file beside the pictures";
    }
}

TEST_F(Export, TopdfWritesOnePage)
{
    ASSERT_EQ(run(QString::fromLatin1(PREPARE) + QStringLiteral("SCREEN 0\n"
                                                                 "TOPDF \"portrait.pdf\"\n"
                                                                 "TOPDF \"landscape.pdf\", 1, 3\n"
                                                                 "END\n")),
              0);
    const QByteArray portrait = tool(QStringLiteral("pdfinfo"), {file(QStringLiteral("portrait.pdf"))}).simplified();
    EXPECT_TRUE(portrait.contains("Pages: 1"));
    EXPECT_TRUE(portrait.contains("Page size: 595 x 842 pts")) << portrait.toStdString();
    const QByteArray landscape = tool(QStringLiteral("pdfinfo"), {file(QStringLiteral("landscape.pdf"))}).simplified();
    EXPECT_TRUE(landscape.contains("Page size: 842 x 595 pts")) << landscape.toStdString();
}

} // namespace
