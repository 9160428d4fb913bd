// The online raw file: where it is made, its header, its samples and the length written when it closes.
#include "recorder/files/online_raw_file.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "platform/HeadlessPlatform.h"
#include "recorder/topt_zd.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

class OnlineRawFile : public ::testing::Test {
protected:
    OnlineRawFile() { platform::install(&headless); }
    ~OnlineRawFile() override { platform::install(nullptr); }
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        reset_recorder_state();
        userinfo.userid = QStringLiteral("vp07");
    }
    void TearDown() override
    {
        CLoseZDD();
        userinfo.userid.clear();
        reset_recorder_state();
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    platform::HeadlessPlatform headless;
    QTemporaryDir tmp;
    TCL_EXECUTE ex;
};

TEST_F(OnlineRawFile, WhereTheFileIsMade)
{
    ex.globalzdath.clear();
    EXPECT_EQ(CreateZDD(ex), 1);
    EXPECT_FALSE(orfp);

    ex.globalzdath = tmp.path();
    ASSERT_EQ(CreateZDD(ex), 0);
    EXPECT_EQ(orfp->fileName(), tmp.filePath("vp07.zdd"));
    CLoseZDD();

    ex.globalzdath = tmp.filePath("given.zdd");
    ASSERT_EQ(CreateZDD(ex), 0);
    EXPECT_EQ(orfp->fileName(), tmp.filePath("given.zdd"));
    CLoseZDD();

    // The extension is compared with its case: "GIVEN.ZDD" is a folder, and that folder is not there.
    ex.globalzdath = tmp.filePath("GIVEN.ZDD");
    EXPECT_EQ(CreateZDD(ex), 2);
    EXPECT_FALSE(orfp);
}

TEST_F(OnlineRawFile, SamplesAndTheLengthWrittenAtClose)
{
    ex.globalzdath = tmp.filePath("r.zdd");
    ASSERT_EQ(CreateZDD(ex), 0);
    // More words than the buffer holds, so that it is written once on the way.
    const int words = RAW_BUFFER_BYTES / 2 + 3;
    for (int i = 0; i < words; ++i)
        raw_append(uint16_t(i));
    CLoseZDD();
    EXPECT_FALSE(orfp);
    const QByteArray bytes = read(tmp.filePath("r.zdd"));
    ASSERT_GT(bytes.size(), 2 * words);
    EXPECT_EQ(qFromBigEndian<uint16_t>(bytes.constData()), 0x4AFC); // the sync word
    EXPECT_EQ(qFromBigEndian<uint32_t>(bytes.constData() + 8), uint32_t(bytes.size()));
    const char *samples = bytes.constData() + bytes.size() - 2 * words;
    EXPECT_EQ(qFromBigEndian<uint16_t>(samples), 0);
    EXPECT_EQ(qFromBigEndian<uint16_t>(samples + 2 * (words - 1)), uint16_t(words - 1));

    // Closing again, or appending without a file, does nothing.
    CLoseZDD();
    raw_append(1);
    EXPECT_EQ(read(tmp.filePath("r.zdd")), bytes);
}

} // namespace
