// Reading a script or data file whole: exactly its bytes, up to the bound and not a byte past it, and
// nothing from what is not a regular file.
#include "engine/script_file.h"
#include "tests/support/DeviceNode.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <vector>

namespace {

QByteArray pattern(qint64 n)
{
    QByteArray b(n, '\0');
    for (qint64 i = 0; i < n; ++i)
        b[i] = char('a' + (i * 7 + i / 251) % 26);
    return b;
}

} // namespace

TEST(ReadScriptFile, GivesTheBytesOfARegularFileUpToItsBound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char *what;
        qint64 size;
        qint64 bound;
        bool read;
    };
    const Case cases[] = {
        {"empty", 0, 100, true},
        {"small", 17, 100, true},
        {"exactly the bound", 100, 100, true},
        {"one byte past the bound", 101, 100, false},
        {"larger than one piece of reading", (qint64(1) << 20) * 3 + 5, qint64(1) << 22, true},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.what));
        const QByteArray bytes = pattern(c.size);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), c.size);
        f.close();
        const std::optional<QByteArray> got = read_script_file(path, c.bound);
        ASSERT_EQ(got.has_value(), c.read) << c.what;
        if (c.read) {
            EXPECT_TRUE(*got == bytes) << c.what;
        }
    }
}

TEST(ReadScriptFile, RefusesWhatIsNotARegularFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {dir.path(), fifo, dir.filePath(QStringLiteral("missing")), QString()})
        EXPECT_FALSE(read_script_file(path, 1000).has_value()) << path.toStdString();
}

// A refusal says why, in the same words whether the file is read or only looked at: the system's reason
// for a file that cannot be opened, else what the rule found. A device that never ends (made here with
// the zero device's numbers) is refused before a byte is read.
TEST(ReadScriptFile, TellsWhyAFileIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = dir.filePath(QStringLiteral("big"));
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(pattern(11)), 11);
    f.close();
    struct Case {
        QString path;
        QString why;
    };
    std::vector<Case> cases = {
        {fifo, QStringLiteral("not a regular file")},
        {dir.path(), QStringLiteral("not a regular file")},
        {big, QStringLiteral("larger than 10 bytes")},
        {dir.filePath(QStringLiteral("missing")), QStringLiteral("No such file or directory")},
        {QString(), QStringLiteral("No such file or directory")},
    };
    const DeviceNode zero(dir.filePath(QStringLiteral("zero")));
    if (zero.made())
        cases.push_back({zero.path(), QStringLiteral("not a regular file")});
    else
        ADD_FAILURE() << zero.why();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString why;
        EXPECT_FALSE(read_script_file(c.path, 10, &why).has_value());
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(script_file_refusal(c.path, 10), c.why);
    }
    EXPECT_EQ(script_file_refusal(big, 11), QString());
}

// A file that holds more than its size said when it was looked at (a file that grew meanwhile; the
// system's status files say 0) is read on, but never past the bound.
TEST(ReadScriptFile, ReadsOnWhenTheFileHoldsMoreThanItsSizeSaid)
{
    const QString status = QStringLiteral("/proc/self/status");
    const std::optional<QByteArray> whole = read_script_file(status, 1 << 20);
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(whole->startsWith("Name:")) << whole->left(40).toStdString();
    EXPECT_TRUE(whole->contains("\nPid:"));
    EXPECT_FALSE(read_script_file(status, 10).has_value());
}
