// Files for tests: write and read whole files, the independent python oracle (/usr/bin/python3, which
// holds Debian's modules) and the other independent tools that read what the program wrote.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Runs /usr/bin/python3 with a script and its arguments (sys.argv[1] ...); stdin in, stdout out. Fails the test on a non-zero exit.
inline QByteArray python(const QString &script, const QByteArray &input = {}, const QStringList &args = {})
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    EXPECT_TRUE(p.waitForStarted(10000));
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// Runs an independent tool (poppler's pdfinfo and pdftotext, ImageMagick's identify, ...) and returns its
// standard output; fails the test when it cannot start or exits with an error.
inline QByteArray tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForStarted(10000)) << program.toStdString();
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// The number of pages of a PDF file as poppler reads it; -1 when pdfinfo names none.
inline int pdf_page_count(const QString &path)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                          .match(QString::fromUtf8(tool(QStringLiteral("pdfinfo"), {path})));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
