// Runs questionnaires headless: compiled from text into a temporary home folder, answered line by line,
// with a fake clock (Wednesday 3 April 2024, 09:05:07 unless a test sets another) and a seeded shuffle.
#pragma once

#include "qdf_fixture.h"

#include "questionnaire/headless_run.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

// Records print as text in failure messages.
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << bytes.toStdString() << '"';
}

class QdfRun : public QdfTest {
protected:
    void SetUp() override
    {
        QdfTest::SetUp();
        ASSERT_TRUE(temp.isValid());
    }

    // Compiles the questionnaire as home/name and runs it with the answers.
    qdf::HeadlessResult run(const QString &source, const QStringList &answers, const QString &name = QStringLiteral("q.qdf"))
    {
        writeFile(name, source.toUtf8());
        start(source, name);
        return qdf::run_with_answers(*runner, pages, *host, home.filePath(name), answers);
    }

    // Compiles and starts the run without answering (for tests that drive the runner themselves).
    void start(const QString &source, const QString &name = QStringLiteral("q.qdf"))
    {
        writeFile(name, source.toUtf8());
        EXPECT_EQ(compile(source), 0) << alertTexts().join(u'\n').toStdString();
        runner.reset();
        host = std::make_unique<qdf::ScriptedHost>(clock, temp.path(), seed);
        runner = std::make_unique<qdf::QDFExecute>(*host, pages);
    }

    // The raw record copy in the home folder.
    QByteArray copy(const QString &id = QStringLiteral("default")) const
    {
        QFile f(home.filePath(QStringLiteral("routput_") + id + QStringLiteral(".txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QByteArray coutput() const
    {
        QFile f(temp.filePath(QStringLiteral("coutput.txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // The fields of a record line, TAB-separated, without the line feed.
    static QByteArray fields(std::initializer_list<const char *> items)
    {
        QByteArray out;
        for (const char *i : items)
            out += QByteArray(i) + '\t';
        return out;
    }

    QDateTime clock{QDate(2024, 4, 3), QTime(9, 5, 7)};
    uint32_t seed = 1;
    QTemporaryDir temp;
    qdf::ScriptedPages pages;
    std::unique_ptr<qdf::ScriptedHost> host;
    std::unique_ptr<qdf::QDFExecute> runner;
};
