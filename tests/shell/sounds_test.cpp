// The named sounds the build generates into the program folder, read by python's wave module.
#include "shell_test_support.h"
#include "tests/support/TestPaths.h"

TEST(SoundsTest, EveryNamedSoundIsAShortMonoWav)
{
    const QString folder = testpaths::binaryPath(QStringLiteral("/bin/sounds"));
    // The largest sample is found by reading the frames two bytes at a time as signed
    // little-endian numbers, which fits 16-bit mono data. The upper bound rejects a sound that
    // touches full scale.
    const QByteArray report = python(QStringLiteral(
        "import sys, wave\n"
        "names = 'Frog Basso Glass Hero Morse Ping Pop Purr Sosumi Submarine Tink Beep'.split()\n"
        "for n in names:\n"
        "    w = wave.open(sys.argv[1] + '/' + n + '.wav', 'rb')\n"
        "    frames = w.readframes(w.getnframes())\n"
        "    seconds = w.getnframes() / w.getframerate()\n"
        "    loud = max(abs(int.from_bytes(frames[i:i+2], 'little', signed=True)) for i in range(0, len(frames), 2))\n"
        "    ok = w.getnchannels() == 1 and w.getsampwidth() == 2 and 0.05 <= seconds <= 1.0 and 3000 < loud < 32767\n"
        "    print(n, 'ok' if ok else 'bad %d %d %.3f %d' % (w.getnchannels(), w.getsampwidth(), seconds, loud))\n"),
                                   {}, {folder});
    const QStringList lines = QString::fromUtf8(report).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Twelve names go in, so twelve lines must come back. Without this check an empty report would
    // run the loop below no times and the test would pass.
    ASSERT_EQ(lines.size(), 12) << report.constData();
    for (const QString &line : lines)
        EXPECT_TRUE(line.endsWith(QStringLiteral(" ok"))) << line.toStdString();
}
