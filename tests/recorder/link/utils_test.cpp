// The recorder layer's small services against their tables.
#include "recorder/link/utils.h"

#include "engine/string_functions.h"
#include "platform/HeadlessPlatform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Calls the recorder utilities directly and compares their results with fixed values, from level
// scaling and time texts to sounds, alerts and folder listings.
TEST(RecorderUtils, LogarithmicScale)
{
    struct Case {
        uint32_t a, v;
    };
    // Cases sit on both sides of the segment borders, with numerators of 20 times a. 2425 gives
    // 43706 / 2132 = 20 and 2426 gives 0 + 20, so the segments join without a jump.
    const Case cases[] = {
        {0, 0}, {293, 0}, {294, 0}, {2425, (48500 - 4794) / 2132}, {2426, (48520 - 44741) / 7519 + 20},
        {250000, (5000000 - 1768255) / 157651 + 80}, {26387536, (527750720 - 203782763) / 15803315 + 180},
        {26387537, 200}, {4000000000u, 200},
    };
    for (const Case &c : cases)
        EXPECT_EQ(logtrans(c.a), c.v) << c.a;
}

TEST(RecorderUtils, TimeTexts)
{
    const int32_t ms = ((1 * 60 + 2) * 60 + 3) * 1000 + 4;
    EXPECT_EQ(ms_to_hms(ms), QStringLiteral("01:02:03:004"));
    EXPECT_EQ(_hmstms(QStringLiteral("01:02:03:004")), ms);
    // Dots separate the fields as well as colons do: this text is 37230400 ms.
    EXPECT_EQ(_hmstms(QStringLiteral("10.20.30.400")), ((10 * 60 + 20) * 60 + 30) * 1000 + 400);
}

TEST(RecorderUtils, NamedSoundsAndCodes)
{
    platform::HeadlessPlatform headless;
    platform::install(&headless);
    Utils::PlaySoundA(-10, 50);
    Utils::PlaySoundA(-16, 50);
    Utils::PlaySoundA(-1, 50);
    Utils::PlaySoundA(0, 50);
    Utils::PlaySoundA(-17, 50);
    BeepN(3);
    // Codes 0 and -17 fall back to Frog, and BeepN(3) adds a single Frog, at volume 100.
    EXPECT_EQ(headless.sounds, (QStringList{"Glass", "Hero", "Ping", "Frog", "Frog", "Frog"}));
    EXPECT_EQ(headless.soundVolumes, (QList<double>{50, 50, 50, 50, 50, 100})) << "each call's volume is passed";
    headless.sounds.clear();
    headless.soundVolumes.clear();
    Utils::PlaySoundA(-4, 30.5);
    Utils::PlaySoundA(-4, 150);
    // A fractional volume is kept, while 150 is capped at 100.
    EXPECT_EQ(headless.soundVolumes, (QList<double>{30.5, 100}));
    CShowCode(-7);
    ASSERT_EQ(headless.alerts.size(), 1u);
    EXPECT_EQ(headless.alerts[0].title, QStringLiteral("Error:"));
    EXPECT_EQ(headless.alerts[0].text, QStringLiteral("Error Code: -7"));
    // The installed platform is a local object, so it is uninstalled before it goes out of scope.
    platform::install(nullptr);
    EXPECT_EQ(GetAudioLevel(0x8000), 1.0);
    EXPECT_EQ(GetAudioLevel(0x7FFF), 0.0);
    EXPECT_EQ(cpu_info_get(), 0);
}

TEST(RecorderUtils, FolderEntriesInNumericOrder)
{
    QTemporaryDir dir;
    for (const char *n : {"rec10.zdd", "rec2.zdd", "rec1.zdd", "notes.txt"})
        QFile(dir.filePath(QString::fromLatin1(n))).open(QIODevice::WriteOnly);
    QStringList out{"kept"};
    // The result 1 means success, not a count: three names match and are appended after the
    // existing entry, rec2 before rec10.
    EXPECT_EQ(ZDUtils::GetDirEntries(dir.path(), QStringLiteral(".zdd"), out), 1);
    EXPECT_EQ(out, (QStringList{"kept", "rec1.zdd", "rec2.zdd", "rec10.zdd"}));
    // A missing folder gives 0 and leaves the list unchanged.
    EXPECT_EQ(ZDUtils::GetDirEntries(dir.filePath("none"), QString(), out), 0);
    EXPECT_EQ(out.size(), 4);
}

} // namespace
