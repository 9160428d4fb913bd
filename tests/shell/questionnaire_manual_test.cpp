// The questionnaire manual of the Help menu, read as the program folder holds it (the built RTF): every
// command the questionnaire compiler takes has one entry in each language, no entry names a command the
// compiler does not take, and every entry's example line compiles, run through qdfrun as a user would.
#include "questionnaire/qdf_keywords.h"
#include "shell/rtfimport.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr char16_t DIAMOND = 0x25C6;

struct Entry {
    QString syntax;      // between the two diamonds
    QString description; // behind the second one
    QStringList examples; // the example lines that follow the entry
};

struct Manual {
    const char *file;
    const char *exampleWord; // how an example line begins
};

const Manual MANUALS[] = {{"iMervotab.rtf", "Beispiel: "}, {"iMervotab_eng.rtf", "Example: "}};

QString builtPath(const char *file)
{
    return testpaths::binaryPath(QStringLiteral("/bin/")) + QString::fromLatin1(file);
}

std::vector<Entry> entriesOf(const Manual &m)
{
    std::vector<Entry> entries;
    const QString text = rtf::plainTextOfFile(builtPath(m.file));
    const QString word = QString::fromLatin1(m.exampleWord);
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(DIAMOND)) {
            const qsizetype second = line.indexOf(DIAMOND, 1);
            entries.push_back({line.mid(1, second - 1), second < 0 ? QString() : line.mid(second + 1), {}});
        } else if (line.startsWith(word)) {
            if (entries.empty())
                ADD_FAILURE() << m.file << ": an example before the first entry: " << line.toStdString();
            else
                entries.back().examples << line.mid(word.size());
        }
    }
    return entries;
}

// The keyword the compiler reads in a line, as it selects it.
QString keywordOf(const QString &line)
{
    const qdf::QdfKeyword *kw = qdf::find_keyword(line);
    return kw ? QString::fromLatin1(kw->word) : QString();
}

struct Compiled {
    int status = -1;
    QString out;
    QString err;
};

// The lines as one questionnaire in a folder of its own, with the labels that the lines jump to defined
// at its end and the sub-files they name beside it, run through qdfrun without answers: a questionnaire
// that compiles runs up to its first page and fails there for want of an answer (status 2), one that
// does not compile ends with status 1 and the compiler's alert.
Compiled compileThroughQdfrun(const QStringList &lines)
{
    QTemporaryDir dir;
    QString text = lines.join(u'\n') + u'\n';
    QSet<QString> labels;
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\""));
    static const QRegularExpression reference(QStringLiteral(":[A-Za-z_][A-Za-z0-9_]*"));
    for (const QString &line : lines) {
        QString outside = line;
        outside.remove(quoted);
        for (const QRegularExpressionMatch &m : reference.globalMatch(outside))
            labels.insert(m.captured());
        if (keywordOf(line) == QLatin1String("FILE")) {
            QFile sub(dir.filePath(line.mid(4).remove(u' ')));
            EXPECT_TRUE(sub.open(QIODevice::WriteOnly));
            sub.write("END\n");
        }
    }
    QStringList sorted = labels.values();
    sorted.sort();
    for (const QString &l : sorted)
        text += l + u'\n';
    QFile qdf(dir.filePath(QStringLiteral("examples.qdf")));
    EXPECT_TRUE(qdf.open(QIODevice::WriteOnly));
    qdf.write(text.toUtf8());
    qdf.close();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), dir.path());
    p.setProcessEnvironment(env);
    p.start(testpaths::binaryPath(QStringLiteral("/bin/qdfrun")), {qdf.fileName()});
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(QuestionnaireManual, EveryCommandOfTheCompilerHasOneEntryInEachLanguage)
{
    const QStringList keywords = qdf::qdf_keyword_names();
    QStringList syntax[2];
    for (int k = 0; k < 2; ++k) {
        const Manual &m = MANUALS[k];
        SCOPED_TRACE(m.file);
        ASSERT_TRUE(QFile::exists(builtPath(m.file)));
        QMap<QString, int> count;
        for (const Entry &e : entriesOf(m)) {
            syntax[k] << e.syntax;
            const QString kw = keywordOf(e.syntax);
            EXPECT_FALSE(kw.isEmpty()) << "an entry of a command the compiler does not take: " << e.syntax.toStdString();
            ++count[kw];
            EXPECT_FALSE(e.description.trimmed().isEmpty()) << e.syntax.toStdString();
            ASSERT_EQ(e.examples.size(), 1) << "one example line for " << e.syntax.toStdString();
            EXPECT_EQ(keywordOf(e.examples.first()), kw) << "the example of " << e.syntax.toStdString() << ": "
                                                        << e.examples.first().toStdString();
        }
        for (const QString &kw : keywords)
            EXPECT_EQ(count.value(kw), 1) << "entries for " << kw.toStdString();
    }
    // Both manuals describe one language: the same forms in the same order.
    EXPECT_EQ(syntax[0], syntax[1]);
}

TEST(QuestionnaireManual, EveryExampleLineCompiles)
{
    for (const Manual &m : MANUALS) {
        SCOPED_TRACE(m.file);
        QStringList lines;
        for (const Entry &e : entriesOf(m))
            lines << e.examples;
        ASSERT_EQ(lines.size(), qdf::qdf_keyword_names().size());
        const Compiled r = compileThroughQdfrun(lines);
        EXPECT_FALSE(r.err.contains(QLatin1String("Compile Error!"))) << r.err.toStdString();
        if (r.status == 1) {
            // The compiler names the line; each example stands on the line of its number.
            static const QRegularExpression at(QStringLiteral("Line: (\\d+)"));
            const int line = at.match(r.err).captured(1).toInt();
            ADD_FAILURE() << "does not compile: " << lines.value(line - 1).toStdString() << "\n" << r.err.toStdString();
        }
        // It compiled and ran to its first page, the manual's first example, which waits for an answer.
        EXPECT_EQ(r.status, 2) << r.out.toStdString() << r.err.toStdString();
        EXPECT_FALSE(r.out.isEmpty()) << r.err.toStdString();
    }
}

// The check above tells a questionnaire that does not compile: the same examples with one line that the
// compiler refuses fail at that line.
TEST(QuestionnaireManual, TheExampleCheckTellsALineThatDoesNotCompile)
{
    QStringList lines;
    for (const Entry &e : entriesOf(MANUALS[1]))
        lines << e.examples;
    ASSERT_FALSE(lines.isEmpty());
    const int bad = int(lines.size()) / 2;
    lines.insert(bad, QStringLiteral("ASK1 \"A question without its label\" 2 \"yes\" \"no\""));
    const Compiled r = compileThroughQdfrun(lines);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Missing @ label, Line: %1").arg(bad + 1))) << r.err.toStdString();
}
