// Questionnaire tests: the headless platform (alerts recorded, answered with the first button), a clean
// questionnaire state and a temporary home folder per test.
#pragma once

#include "platform/HeadlessPlatform.h"
#include "questionnaire/ParseUTF8.h"
#include "questionnaire/qdf_config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Texts print as text in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

class QdfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::install(&p);
        qdf::reset_questionnaire_state();
        ASSERT_TRUE(home.isValid());
    }
    void TearDown() override { platform::install(nullptr); }

    // Compiles a questionnaire whose lines are joined with line feeds.
    int32_t compile(const QString &text, qdf::CompileKind kind = qdf::CompileKind::Main)
    {
        return qdf::ParseUTF8::ParsQDF(text, home.path(), kind);
    }

    // The alert texts shown so far, "title | text".
    QStringList alertTexts() const
    {
        QStringList out;
        for (const auto &a : p.alerts)
            out << a.title + QStringLiteral(" | ") + a.text;
        return out;
    }

    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(home.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QString text(int index) const { return qdf::usertext_array.value(index); }

    platform::HeadlessPlatform p;
    QTemporaryDir home;
};
