// The server client's reply decoding in the process: records that hold less than a reply may carry, and
// numbers read the same whatever the user's locale.
#include "devices/eyetrack/mailbox.h"
#include "devices/eyetrack/server_client.h"
#include "devices/sml/sml_reader.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

namespace {

class ServerDecode : public ::testing::Test {
protected:
    void SetUp() override { reset_server_client(); }
    void TearDown() override { reset_server_client(); }
};

TEST_F(ServerDecode, LongTimestampsAndManyPointsAreCut)
{
    const QByteArray stamp(200, 'x');
    QByteArray points;
    for (int i = 0; i < 40; ++i)
        points += QStringLiteral("%1{\"state\":%2,\"cp\":{\"x\":%2,\"y\":1}}").arg(i ? "," : "").arg(i + 1).toUtf8();
    EXPECT_TRUE(DecodeJSON("{\"category\":\"tracker\",\"statuscode\":200,\"values\":{\"frame\":{\"timestamp\":\"" +
                           stamp + "\",\"time\":5},\"calibresult\":{\"num\":40,\"calibpoints\":[" + points + "]}}}"));
    EXPECT_EQ(std::strlen(gazedata.timestamp), size_t(ET_TIMESTAMP_CHARS - 1));
    EXPECT_EQ(QByteArray(gazedata.timestamp), stamp.left(ET_TIMESTAMP_CHARS - 1));
    EXPECT_EQ(calibresult.calibpoints[ET_CALIB_POINTS - 1].state, ET_CALIB_POINTS);
    EXPECT_EQ(calibresult.calibpoints[ET_CALIB_POINTS - 1].cp_x, float(ET_CALIB_POINTS));
    EXPECT_EQ(etcmd.statuscode, 200);
    EXPECT_EQ(gazedata.time, 5);
}

TEST_F(ServerDecode, RepliesThatAreNotObjectsOrWhoseValuesAreNotAnObject)
{
    struct Case {
        const char *reply;
        int16_t status;
        bool frame;
    } cases[] = {
        {"[1,2,3]", 0, false},
        {"not json at all", 0, false},
        {"{\"statuscode\":403,\"values\":[\"frame\"]}", 403, false},
        {"{\"values\":5,\"statuscode\":200}", 0, false}, // decoding stops at the values
        {"{\"statuscode\":200,\"values\":{\"frame\":{\"time\":1}}}", 200, true},
        {"{\"statuscode\":2", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        reset_server_client();
        EXPECT_EQ(DecodeJSON(c.reply), c.frame);
        EXPECT_EQ(etcmd.statuscode, c.status);
    }
}

TEST_F(ServerDecode, ScreenSizesAndMillisecondTimes)
{
    DecodeJSON("{\"values\":{\"screenpsyw\":0.52,\"screenpsyh\":1e-1,\"screenresw\":1920.7,"
               "\"frame\":{\"time\":1395161740853,\"fix\":false,\"raw\":{\"x\":-40000,\"y\":12.9}}}}");
    EXPECT_FLOAT_EQ(screen.screenpsyw, 0.52f);
    EXPECT_FLOAT_EQ(screen.screenpsyh, 0.1f);
    EXPECT_EQ(screen.screenresw, 1920);
    // The server's millisecond clock does not fit 32 bits: its low 32 bits are kept, so frames still differ.
    EXPECT_EQ(gazedata.time, int32_t(uint32_t(1395161740853LL & 0xFFFFFFFF)));
    EXPECT_FALSE(gazedata.fix);
    EXPECT_EQ(gazedata.raw_y, 12);
}

// Numbers in texts and logs are written with a decimal point before the comma option, whatever the locale.
TEST(DecimalPoint, WhateverTheLocale)
{
    // A German locale: the system's, or one compiled here from the system's locale sources.
    QTemporaryDir dir;
    bool have = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (!have && dir.isValid() && QFile::exists(QStringLiteral("/usr/share/i18n/locales/de_DE"))) {
        const QString target = dir.filePath(QStringLiteral("de_DE.UTF-8"));
        if (QProcess::execute(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"),
                                                            QStringLiteral("-f"), QStringLiteral("UTF-8"), target}) == 0) {
            qputenv("LOCPATH", QFile::encodeName(dir.path()));
            have = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        }
    }
    if (!have)
        GTEST_SKIP() << "no locale with a decimal comma could be had";
    ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
    flt_komma = 1;
    EXPECT_EQ(PutFloatKomma("%3.2f\t", 12.5), "12.50\t");
    flt_komma = 0;
    EXPECT_EQ(PutFloatKomma("%3.2f\t", 12.5), "12,50\t");
    reset_sml();
    hagerdval = 1.25;
    EXPECT_EQ(sml_dispatch(-6), "power:1.250000");
    reset_server_client();
    DecodeJSON("{\"values\":{\"screenpsyw\":0.52}}");
    EXPECT_FLOAT_EQ(screen.screenpsyw, 0.52f);
    std::setlocale(LC_NUMERIC, "C");
    qunsetenv("LOCPATH");
}

} // namespace
