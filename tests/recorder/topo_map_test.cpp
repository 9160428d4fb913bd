// DRWMAP through the compiler and the interpreter: a recording with map parameters, a hand-made
// interpolation table and mask beside it, and the pixels of the drawn map and colour bar.
#include "recorder/files/zdd_format.h"
#include "screens/PlainGraph.h"
#include "screens/screen_model.h"
#include "shell/subsystems.h"
#include "tests/engine/compile_fixture.h"
#include "zdd_fixture.h"

#include <QImage>

namespace {

using namespace zddfix;

// One table record: four neighbours (channel, multiplier, divisor); the record's own flag bytes are
// replaced by the mask.
struct Rec {
    uint16_t ch[4];
    int16_t m[4];
    int16_t d[4];
};

QByteArray table_file(uint16_t xs, uint16_t ys, const std::vector<Rec> &recs)
{
    QByteArray t;
    be16(t, 0x4954);
    be16(t, 0);
    be16(t, 2);
    be16(t, xs);
    be16(t, ys);
    t.append(QByteArray(320, '\0')); // electrode positions (not drawn from)
    for (int i = 0; i < 4096; ++i)
        t.append(char(i / 16)); // step i shows colour index i / 16
    t.append(QByteArray(32, '\0'));
    for (const Rec &r : recs) {
        for (int k = 0; k < 4; ++k) {
            be16(t, uint16_t(2 * r.ch[k]));
            be16(t, uint16_t(r.m[k]));
            be16(t, uint16_t(r.d[k]));
        }
        t.append(char(0x55)).append(char(0)); // ignored: the mask decides
    }
    return t;
}

class TopoMap : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        install_subsystems();
        reset_zdd_state();
        screens_reset();
        ASSERT_TRUE(tmp.isValid());
    }
    void TearDown() override
    {
        screens_reset();
        reset_zdd_state();
        ScriptFixture::TearDown();
    }
    void write(const char *name, const QByteArray &bytes) { ASSERT_TRUE(write_all(tmp.filePath(name), bytes)); }
    QTemporaryDir tmp;
};

TEST_F(TopoMap, MapPixelsFromTableAndMask)
{
    Recording r;
    Chan a, b;
    a.name = "Fz";
    a.samples = {1000, 1000};
    b.name = "Cz";
    b.samples = {uint16_t(-500), uint16_t(-500)};
    r.chans = {a, b};
    QByteArray map(256, '\0');
    std::memcpy(map.data(), "t.ipl", 5);
    std::memcpy(map.data() + 96, "t.msk", 5);
    r.blocks = block("MAPPAR", map);
    write("r.zdd", r.bytes());
    // A 4 x 3 grid whose file holds only the two bottom rows.
    const Rec one{{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 1, 1}};
    write("t.ipl", table_file(4, 3,
                              {
                                  one,                                           // 1000: step 3047
                                  one,                                           // repeats the pixel before
                                  {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 1, 1}},    // -500: step 1547
                                  one,                                           // outside the head
                                  {{5, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 1, 1}},    // channel 6 of 2: outside
                                  {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 1, 1}},    // divisor 0: outside
                                  {{0, 0, 0, 0}, {3, 0, 0, 0}, {1, 1, 1, 1}},    // 3000: step 4094
                                  {{0, 0, 0, 0}, {-3, 0, 0, 0}, {1, 1, 1, 1}},   // -3000: step 0
                              }));
    write("t.msk", QByteArray::fromHex("0100ff000100000001000100010001000100010001000100"));
    run(QStringLiteral("SET SCREEN 100, 60, -1\nNEW SCREEN\n"
                       "LOAD ZDDFILE \"%1/r.zdd\"\n"
                       "DRWMAP 0, 0, 0, 40, 30, 1\n"
                       "DRWMAP 0, 50, 40, 40, 10, 0\n"
                       "SAVE PICT \"%1/map.png\", 1025\nEND\n")
            .arg(tmp.path()));
    ASSERT_EQ(ex->rterror, NO_RTERROR) << qPrintable(lastAlert());
    const QImage img(tmp.filePath("map.png"));
    ASSERT_EQ(img.size(), QSize(100, 60));
    PlainGraph ref(1, 1);
    ref.DefColtab();
    auto at = [&](int x, int y) { return img.pixelColor(x, y).rgb() & 0xFFFFFF; };
    auto colour = [&](int index) { return ref.GetCol(int16_t(index)).rgb() & 0xFFFFFF; };
    const QRgb black = 0;
    // Each grid pixel covers 10 x 10; the bottom record row is the bottom of the map.
    EXPECT_EQ(at(5, 25), colour(3047 / 16));
    EXPECT_EQ(at(15, 25), colour(3047 / 16));
    EXPECT_EQ(at(25, 25), colour(1547 / 16));
    EXPECT_EQ(at(35, 25), black);
    EXPECT_EQ(at(5, 15), black);
    EXPECT_EQ(at(15, 15), black);
    EXPECT_EQ(at(25, 15), colour(4094 / 16));
    EXPECT_EQ(at(35, 15), colour(0));
    EXPECT_EQ(at(5, 5), black); // beyond the table file
    // The colour bar: pixel j shows step 64 j.
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(at(55 + 10 * j, 45), colour(64 * j / 16)) << j;
}

TEST_F(TopoMap, NothingWithoutMapParametersOrTable)
{
    Recording r;
    Chan a;
    a.samples = {1, 2};
    r.chans = {a};
    write("plain.zdd", r.bytes());
    QByteArray map(256, '\0');
    std::memcpy(map.data(), "none.ipl", 8);
    r.blocks = block("MAPPAR", map);
    write("nomap.zdd", r.bytes());
    for (const char *file : {"plain.zdd", "nomap.zdd"}) {
        SCOPED_TRACE(file);
        run(QStringLiteral("SET SCREEN 100, 60, -1\nNEW SCREEN\n"
                           "LOAD ZDDFILE \"%1/%2\"\n"
                           "DRWMAP 0, 0, 0, 40, 30, 1\n"
                           "SAVE PICT \"%1/map.png\", 1025\nEND\n")
                .arg(tmp.path(), QLatin1String(file)));
        ASSERT_EQ(ex->rterror, NO_RTERROR) << qPrintable(lastAlert());
        const QImage img(tmp.filePath("map.png"));
        EXPECT_EQ(img.pixelColor(5, 5), QColor(Qt::white));
    }
}

} // namespace
