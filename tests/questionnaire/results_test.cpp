// The questionnaire's results: the readable export of raw records, the result converter with its header
// decorations, spreadsheet and SPSS labels, the end of a run through qdfrun, the TEST statement through
// tclrun, and the upload to a real web server on 127.0.0.1. Spreadsheets are read back with python3-xlrd
// and SPSS syntax is run by pspp.
#include "qdf_fixture.h"

#include "questionnaire/QDFExecute.h"
#include "questionnaire/headless_run.h"
#include "questionnaire/results/result_converter.h"
#include "questionnaire/results/result_export.h"
#include "questionnaire/results/result_text.h"
#include "questionnaire/results/result_upload.h"
#include "engine/xls_layer.h"
#include "tests/support/AnotherUser.h"
#include "tests/support/DeviceNode.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/InPlaceWrite.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TmpfsMount.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qdf;
using namespace qdf::resultfiles;

namespace {

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

struct ProcessResult {
    int code = -1;
    QByteArray out, err;
};

// What a started program gave once it ended; killed, with code -1, when it has not ended within ms.
ProcessResult finished(QProcess &p, int ms)
{
    ProcessResult r;
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

ProcessResult runProgram(const QString &program, const QStringList &args, const QString &tmpdir = QString(),
                         const QByteArray &input = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!tmpdir.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), tmpdir);
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProcessResult r;
    if (!p.waitForStarted(10000))
        return r;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    return finished(p, 60000);
}

// The cells of a workbook as python3-xlrd reads them: "sheet NAME", then "ROW COL n NUMBER" or
// "ROW COL t TEXT" lines.
QString xlrdDump(const QString &path)
{
    const ProcessResult r = runProgram(QStringLiteral("/usr/bin/python3"),
                                       {testpaths::sourcePath(QStringLiteral("/tests/xls/xls_oracle.py")), QStringLiteral("xlrd"), path});
    return r.code == 0 ? QString::fromUtf8(r.out) : QStringLiteral("<xlrd failed: %1>").arg(QString::fromUtf8(r.err));
}

const QString QDFRUN = testpaths::binaryPath(QStringLiteral("/bin/qdfrun"));
const QString TCLRUN = testpaths::binaryPath(QStringLiteral("/bin/tclrun"));

} // namespace

// ---------------------------------------------------------------------------------------------------
// The readable export

class ExportTest : public QdfTest {
protected:
    // Compiles the questionnaire as q.qdf of the home folder and makes a runner for it.
    void load(const QString &source)
    {
        writeFile(QStringLiteral("q.qdf"), source.toUtf8());
        ASSERT_EQ(compile(source), 0) << alertTexts().join(u'\n').toStdString();
        host = std::make_unique<ScriptedHost>(QDateTime::currentDateTime(), home.path(), 1);
        runner = std::make_unique<QDFExecute>(*host, pages);
        runner->orgfile = QStringLiteral("q.qdf");
    }
    // The text number of a text, as two hexadecimal digits.
    QByteArray num(const QString &t) const
    {
        const int i = int(usertext_array.indexOf(t));
        EXPECT_GE(i, 0) << t.toStdString();
        return QByteArray::number(i, 16).rightJustified(2, '0');
    }
    int32_t exportRecord(const QByteArray &raw)
    {
        writeFile(QStringLiteral("r.txt"), raw);
        return Export(*runner, 0, home.filePath(QStringLiteral("r.txt")));
    }
    QByteArray readable() const { return readBytes(home.filePath(QStringLiteral("us_output.txt"))); }

    ScriptedPages pages;
    std::unique_ptr<ScriptedHost> host;
    std::unique_ptr<QDFExecute> runner;
};

TEST_F(ExportTest, RecordsBecomeReadableLines)
{
    load(QStringLiteral("GOP 4096\n"
                        "ASK1 \"How did you sleep?\" 2 \"good\" \"bad\"\n"
                        "ASK1 \"@q1@Mood?\" 2 \"fine\" \"poor\"\n"
                        "TIMS \"@wake@When?\" 1\n"
                        "INPUT \"@note@Anything?\" 0\n"
                        "ASKM \"@did@What?\" 3 3 \"work\" \"sport\" \"rest\"\n"
                        "ASK2 \"@scale@How much?\"\n"
                        "GTS \"@at@time\"\n"
                        "SUM \"@sc@score\" \"q1\" 0 4 1\n"
                        "ASKU \"@id@Who?\"\n"
                        "END\n"));
    const QByteArray sleep = num(QStringLiteral("How did you sleep?")), good = num(QStringLiteral("good"));
    const QByteArray q1 = num(QStringLiteral("@q1@Mood?")), poor = num(QStringLiteral("poor"));
    const QByteArray wake = num(QStringLiteral("@wake@When?")), note = num(QStringLiteral("@note@Anything?"));
    const QByteArray did = num(QStringLiteral("@did@What?")), work = num(QStringLiteral("work")),
                     rest = num(QStringLiteral("rest")), scale = num(QStringLiteral("@scale@How much?"));
    const QByteArray at = num(QStringLiteral("@at@time")), sc = num(QStringLiteral("@sc@score")),
                     id = num(QStringLiteral("@id@Who?"));
    struct Case {
        const char *what;
        QByteArray raw;
        QByteArray want;
    };
    const QByteArray head = "01\t09\t05\t07\t03\t04\t18\t";
    const Case cases[] = {
        {"plain choice", head + "f6\t" + sleep + "\t0002\t" + good + "\tff\t\n",
         "USER\t09:05:07\t03.04.24\tHow did you sleep?\t2\tgood\tENDINP\r"},
        {"short name", head + "f6\t" + q1 + "\t0102\t" + poor + "\tfe\t\n",
         "USER\t09:05:07\t03.04.24\tq1@258@poor\tTIMOUT\r"},
        {"time of kind 1", "00\t17\t3b\t00\t1f\t0c\t63\tf3\t" + wake + "\t01\t08\t1e\tff\t\n",
         "AUTO\t23:59:00\t31.12.99\twake@08:30\tENDINP\r"},
        {"number of kind 3", "04\t00\t00\t00\t01\t01\t00\tf3\t" + wake + "\t03\t01\t02\tff\t\n",
         "NETWORK\t00:00:00\t01.01.00\twake@258\tENDINP\r"},
        // The page kind is NUM's low three bits; a record of two bytes never reads the next record's mark.
        {"widened time of day", head + "f3\t" + wake + "\t11\t16\t00\tf3\t" + wake + "\t16\t00\t00\tff\t\n",
         "USER\t09:05:07\t03.04.24\twake@22:00\twake@0\tENDINP\r"},
        {"kinds 5 and 7", head + "f3\t" + wake + "\t05\t00\t2a\tf3\t" + wake + "\t07\t01\t00\tff\t\n",
         "USER\t09:05:07\t03.04.24\twake@00:42\twake@256\tENDINP\r"},
        {"cut position", head + "f3\t" + wake + "\t09\t0a\tff", "USER\t09:05:07\t03.04.24\twake@\t"},
        {"position", head + "f3\t" + wake + "\t09\t0a\tff\t14\t80\tff\t\n",
         "USER\t09:05:07\t03.04.24\twake@10.1000,20.501\tENDINP\r"},
        {"empty text", head + "f9\t" + note + "\t\tff\t\n", "USER\t09:05:07\t03.04.24\tnote@keine Eingabe\tENDINP\r"},
        {"typed text", head + "f9\t" + note + "\tgr\xc3\xbc\xc3\x9f dich\tff\t\n",
         "USER\t09:05:07\t03.04.24\tnote@gr\xc3\xbc\xc3\x9f dich\tENDINP\r"},
        {"multiple choice", head + "f5\t" + did + "\t0005\t02\t" + work + "\t" + rest + "\tff\t\n",
         "USER\t09:05:07\t03.04.24\tdid@5@2@work@rest\tENDINP\r"},
        {"scale, time, sum, user", head + "fb\t" + scale + "\t0004\tf2\t" + at + "\t0a\t0b\t0c\tf1\t" + sc +
                                       "\t2.75\tf4\t" + id + "\tP07\t01\t22\tff\t\n",
         "USER\t09:05:07\t03.04.24\tscale@4\tat@10:11:12\tsc@2.75\tid@P07@1@34\tENDINP\r"},
        // A start code beyond the known entry modes.
        {"start code 6", "06\t09\t05\t07\t03\t04\t18\tff\t\n", "?\t09:05:07\t03.04.24\tENDINP\r"},
        // Header fields only: no end, so the next line continues it.
        {"no end mark", "01\t09\t05\t07\t03\t04\t18\t\n02\t01\t02\t03\t04\t05\t06\tff\t\n",
         "USER\t09:05:07\t03.04.24\tMARKER\t01:02:03\t04.05.06\tENDINP\r"},
        // Lines of 7 pieces or fewer are no runs.
        {"short lines skipped", "01\t02\t03\n\n", ""},
        // Records cut short write what they have.
        {"cut record", head + "f6\t" + sleep + "\t0002", "USER\t09:05:07\t03.04.24\tHow did you sleep?\t2\t\t"},
        {"cut multiple choice", head + "f5\t" + did + "\t0005\t09\t" + work,
         "USER\t09:05:07\t03.04.24\tdid@5@9@work\t"},
        {"marks skipped", head + "fc\tfd\t3\t12\tff\t\n", "USER\t09:05:07\t03.04.24\tENDINP\r"},
    };
    for (const Case &c : cases) {
        const int32_t r = exportRecord(c.raw);
        EXPECT_EQ(readable(), c.want) << c.what;
        EXPECT_EQ(r, c.want.contains("ill string") ? EXPORT_ILL_STRING : EXPORT_DONE) << c.what;
    }
}

TEST_F(ExportTest, ExtraWordsSubFilesAndFailures)
{
    writeFile(QStringLiteral("sub.qdf"), "ASK1 \"@s1@Sub?\" 2 \"ja\" \"nein\"\nEND\n");
    load(QStringLiteral("GOP 64\nASK1 \"@m1@Main?\" 2 \"yes\" \"no\"\nFILE sub.qdf\nEND\n"));
    const QByteArray m1 = num(QStringLiteral("@m1@Main?")), yes = num(QStringLiteral("yes"));
    // The sub-file's text numbers count from its own table; they are read after its compilation.
    ASSERT_EQ(compile(QStringLiteral("ASK1 \"@s1@Sub?\" 2 \"ja\" \"nein\"\nEND\n"), CompileKind::SubFile), 0);
    const QByteArray s1 = num(QStringLiteral("@s1@Sub?")), nein = num(QStringLiteral("nein"));
    const QByteArray raw = "01\t09\t05\t07\t03\t04\t18\tf6\t" + m1 + "\t0001\t" + yes + "\t0000\tf8\tsub.qdf\tf6\t" + s1 +
                           "\t0002\t" + nein + "\t0000\tf7\tf6\t" + m1 + "\t0001\t" + yes + "\t0000\tff\t\n";
    EXPECT_EQ(exportRecord(raw), EXPORT_DONE);
    EXPECT_EQ(readable(), QByteArray("USER\t09:05:07\t03.04.24\tm1@1@yes@ 0\tBEGSUB\tsub.qdf\ts1@2@nein@ 0\tENDSUB\t"
                                     "m1@1@yes@ 0\tENDINP\r"));

    // A text number outside the table.
    EXPECT_EQ(exportRecord("01\t09\t05\t07\t03\t04\t18\tfb\tee\t0001\t0000\tff\t\n"), EXPORT_ILL_STRING);
    EXPECT_EQ(readable(), QByteArray("USER\t09:05:07\t03.04.24\till string\t1\t 0\tENDINP\r"));

    // A copy cut inside a character loses that character only; a record that is not UTF-8 elsewhere is
    // not read.
    EXPECT_EQ(exportRecord("01\t09\t05\t07\t03\t04\t18\tfb\t" + m1 + "\t0001\t0000\tf9\t" + m1 + "\tgr\xc3"),
              EXPORT_DONE);
    EXPECT_EQ(readable(), QByteArray("USER\t09:05:07\t03.04.24\tm1@1@ 0\tm1@gr\t"));
    EXPECT_EQ(exportRecord("01\t09\t05\t07\t03\t04\t18\tf9\t" + m1 + "\tgr\xc3x\tff\t\n"), EXPORT_NO_RECORD);

    // No raw record: nothing written.
    QFile::remove(home.filePath(QStringLiteral("us_output.txt")));
    EXPECT_EQ(Export(*runner, 0, home.filePath(QStringLiteral("none.txt"))), EXPORT_NO_RECORD);
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("us_output.txt"))));
    // Without a path the record is routput_<user id>.txt of the home folder.
    runner->user_id_str = QStringLiteral("P07");
    writeFile(QStringLiteral("routput_P07.txt"), "03\t01\t02\t03\t04\t05\t06\tfe\t\n");
    EXPECT_EQ(Export(*runner, 0, QString()), EXPORT_DONE);
    EXPECT_EQ(readable(), QByteArray("ATAUTO\t01:02:03\t04.05.06\tTIMOUT\r"));
}

// ---------------------------------------------------------------------------------------------------
// The result converter

class ConverterTest : public QdfTest {
protected:
    void SetUp() override
    {
        QdfTest::SetUp();
        xls_reset();
        ASSERT_TRUE(temp.isValid());
    }
    void TearDown() override
    {
        xls_reset();
        QdfTest::TearDown();
    }
    // Converts the readable result with the source; the table's text.
    QByteArray convert(const QString &source, const QByteArray &readable, int32_t flags = 1)
    {
        writeFile(QStringLiteral("q.qdf"), source.toUtf8());
        writeFile(QStringLiteral("us_output.txt"), readable);
        result = testt().cnv_idp(home.filePath(QStringLiteral("q.qdf")), home.filePath(QStringLiteral("us_output.txt")),
                                 home.filePath(QStringLiteral("output_x.txt")), flags, temp.path());
        return readBytes(home.filePath(QStringLiteral("output_x.txt")));
    }
    QByteArray spss() const { return readBytes(temp.filePath(QStringLiteral("output.sps"))); }

    QTemporaryDir temp;
    int32_t result = -99;
};

TEST_F(ConverterTest, HeaderDecorationsChooseCodesTextsAndOffsets)
{
    const QString source = QStringLiteral(
        "ASK1 \"@pain+2#@Pain?\" 3 \"none\" \"some\" \"much\"\n"
        "ASK1 \"Plain?\" 2 \"yes\" \"no\"\n"
        "ASK2 \"@scale*2@Scale?\"\n"
        "TIMS \"@pre-test@When?\" 1\n"
        "ASKS \"@mood%#@Mood?\" 2 \"good\" :A \"bad\" :B\n"
        "ASK1 \"@txt@Text?\" 2 \"one\" \"two\"\n"
        "ASK2 \"@wrap#@Wrap?\"\n"
        "ASKM \"@did@Did?\" 3 3 \"a\" \"b\" \"c\"\n"
        "ASKM \"@none@None?\" 2 2 \"x\" \"y\"\n");
    const QByteArray readable = "USER\t09:05:07\t03.04.24\tpain+2#@3@much\tPlain?\t2\tno\tscale*2@7\tpre-test@08:30\t"
                                "mood%#@2@bad\ttxt@1@one\twrap#@32767\tdid@5@2@a@c\tnone@0@0\tENDINP\r"
                                "AUTO\t10:00:00\t04.04.24\tENDINP\r";
    const QByteArray table = convert(source, readable, 0);
    EXPECT_EQ(result, CONVERT_DONE);
    EXPECT_EQ(table,
              QByteArray("START\tTIME\tDATE\tpain\tPlain?\tscale*2\tpre\tmood%\ttxt\twrap\tdid\tnone\tENDCODE\n"
                         // pain: code 3 + 2; Plain? after a "#" label: still code mode (2 + the offset 2);
                         // scale*2: text mode, 7 * 2; pre-test: offset 0, a time stays text; mood%#: 2 - 1;
                         // txt: no "#", text mode; wrap#: 32767 + 1 wraps; did: text mode joined; none:
                         // nothing chosen.
                         "USER\t09:05:07\t03.04.24\t5\t4\t14\t08:30\t1\tone\t-32768\ta,c\t\tENDINP\n"
                         // A record without the questions: empty fields, columns aligned.
                         "AUTO\t10:00:00\t04.04.24\t\t\t\t\t\t\t\t\t\tENDINP\n"));
    // The readable result becomes the table's copy.
    EXPECT_EQ(readBytes(home.filePath(QStringLiteral("us_output.txt"))), table);
    // The labels name the codes the columns hold (pain's much is 5, Plain?'s no 4, mood%'s bad 1); the
    // columns of answer texts (txt, did, none) get none.
    EXPECT_EQ(spss(), QByteArray("ADD VALUE LABEL pain 3 'none' 4 'some' 5 'much'.\n"
                                 "ADD VALUE LABEL Plain? 3 'yes' 4 'no'.\n"
                                 "ADD VALUE LABEL mood% 0 'good' 1 'bad'.\n"));
    // The spreadsheet twin: numbers where the cell table says number, row 2 with only the fixed cells.
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "no python3";
    EXPECT_EQ(xlrdDump(home.filePath(QStringLiteral("output_x.xls"))),
              QStringLiteral("sheet Sheet1\n0 0 t START\n0 1 t TIME\n0 2 t DATE\n0 3 t pain\n0 4 t Plain?\n"
                             "0 5 t scale*2\n0 6 t pre\n0 7 t mood%\n0 8 t txt\n0 9 t wrap\n0 10 t did\n0 11 t none\n"
                             "0 12 t ENDCODE\n"
                             "1 0 t USER\n1 1 t 09:05:07\n1 2 t 03.04.24\n1 3 n 5\n1 4 n 4\n1 5 n 14\n1 6 t 08:30\n"
                             "1 7 n 1\n1 8 t one\n1 9 n -32768\n1 10 t a,c\n1 11 t \n1 12 t ENDINP\n"
                             "2 0 t AUTO\n2 1 t 10:00:00\n2 2 t 04.04.24\n2 12 t ENDINP\n"));
}

// The SPSS value labels name the codes each column holds: shifted as the cells were, none on a column
// of answer texts or on one whose codes were shifted in more than one way; a column no run answered is
// labelled as a run answering every question would fill it. The gender is labelled by the codes the
// user-data page records (0 the first segment, 1 the second).
TEST_F(ConverterTest, SpssLabelsNameTheCodesTheColumnsHold)
{
    const QString source = QStringLiteral("ASK1 \"Plain?\" 2 \"yes\" \"no\"\n"
                                          "ASK1 \"@a+1#@A\" 2 \"p\" \"q\"\n"
                                          "ASK1 \"Later?\" 2 \"r\" \"s\"\n"
                                          "ASKM \"@m-1#@M\" 2 2 \"x\" \"y\"\n"
                                          "ASKU \"@id@Who\"\n");
    const QByteArray gender = "ADD VALUE LABEL id_gender 0 'female' 1 'male'.\n";
    const struct {
        const char *what;
        int32_t flags;
        QByteArray readable, spss;
    } cases[] = {
        {"no run, code mode", 1, "",
         "ADD VALUE LABEL Plain? 1 'yes' 2 'no'.\nADD VALUE LABEL a 2 'p' 3 'q'.\nADD VALUE LABEL Later? 2 'r' 3 's'.\n"
         "ADD VALUE LABEL m 0 'x' 1 'y'.\n" + gender},
        {"no run, text mode", 0, "",
         "ADD VALUE LABEL a 2 'p' 3 'q'.\nADD VALUE LABEL Later? 2 'r' 3 's'.\nADD VALUE LABEL m 0 'x' 1 'y'.\n" + gender},
        {"answered in text mode", 0, "USER\t09:05:07\t03.04.24\tPlain?\t1\tyes\tENDINP\r",
         "ADD VALUE LABEL a 2 'p' 3 'q'.\nADD VALUE LABEL Later? 2 'r' 3 's'.\nADD VALUE LABEL m 0 'x' 1 'y'.\n" + gender},
        // Later? holds a code of its own in the first run and one shifted by A's +1 in the second.
        {"shifted in two ways", 1,
         "USER\t09:05:07\t03.04.24\tLater?\t1\tr\tENDINP\rUSER\t09:06:07\t03.04.24\ta+1#@2@q\tLater?\t2\ts\tENDINP\r",
         "ADD VALUE LABEL Plain? 1 'yes' 2 'no'.\nADD VALUE LABEL a 2 'p' 3 'q'.\nADD VALUE LABEL m 0 'x' 1 'y'.\n" + gender},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        convert(source, c.readable, c.flags);
        EXPECT_EQ(result, CONVERT_DONE);
        EXPECT_EQ(spss(), c.spss);
    }
}

TEST_F(ConverterTest, ColumnsFollowTheSourceAndSubFiles)
{
    writeFile(QStringLiteral("sub.qdf"), "ASK1 \"@s@Sub?\" 2 \"a\" \"b\"\nFILE other.qdf\nEND\n");
    const QString source = QStringLiteral(
        "GOP 1\n"
        "ASKU \"@id@Who?\"\n"
        "FILE sub.qdf\n"
        "FILE sub.qdf\n"
        "SUM \"@total+1@Sum\" \"s\" 0 1 1\n"
        "NORM \"@norm@N\" \"s\" 1\n"
        "GOV3 \"@gv@var\"\n"
        "TEST \"@t@Test\" 1 \"x\"\n"
        "TEST \"@u@Test\" 2 \"x\"\n"
        "INPUT \"@it's@Note\" 0\n"
        "ASK1 \"broken line without quotes\n");
    mopt = 1; // reaction-time columns, as the questionnaire's options word says
    const QByteArray table =
        convert(source, "USER\t09:05:07\t03.04.24\tid@P07@1@34\ts@2@b@812\tgv@3\tt@1@1@2@3@4@5@6@7@8@9@10\tENDINP\r"
                        "USER\t09:05:07\t03.04.24\ttotal+1@2.75\tu@4@1@2@3@4@5@6@7@8@9@10\tx\tENDINP\r"
                        "\r"
                        "NONE\t00:00:00\t01.01.00\r");
    const QByteArray header = "START\tTIME\tDATE\tid\tid_gender\tid_age\tsub.qdf\ts\ts_rt\tENDSUB\ttotal\tnorm\tgv\t"
                              "t_1\tt_2\tt_3\tt_4\tt_5\tt_6\tt_7\tt_8\tt_9\tt_10\tu_1\tu_2\tu_3\tit's\tENDCODE\n";
    EXPECT_EQ(table, header +
                         "USER\t09:05:07\t03.04.24\tP07\t1\t34\t\tb\t812\t\t\t\t3\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t\t\t\t\tENDINP\n"
                         // A TEST record of a kind with 10 results under a line of another kind: the
                         // following columns shift.
                         "USER\t09:05:07\t03.04.24\t\t\t\t\t\t\t\t2.75\t\t\t\t\t\t\t\t\t\t\t\t\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t\tENDINP\n"
                         // Exactly three fields: ENDCODE repeats the date.
                         "NONE\t00:00:00\t01.01.00\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t01.01.00\n");
    // s holds the answer's text: no label fits it.
    EXPECT_EQ(spss(), QByteArray("ADD VALUE LABEL id_gender 0 'female' 1 'male'.\n"));

    // An empty readable result: the header line, copied over the readable result too.
    EXPECT_EQ(convert(source, ""), header);
    EXPECT_EQ(readBytes(home.filePath(QStringLiteral("us_output.txt"))), header);
}

TEST_F(ConverterTest, FailuresAndColumnOverflow)
{
    // The table cannot be created: -1.
    writeFile(QStringLiteral("us_output.txt"), "USER\t1\t2\tENDINP\r");
    EXPECT_EQ(testt().cnv_idp(home.filePath(QStringLiteral("q.qdf")), home.filePath(QStringLiteral("us_output.txt")),
                              home.filePath(QStringLiteral("no/such/folder/t.txt")), 1, temp.path()),
              CONVERT_NO_TABLE);
    // output.sps cannot be created: -2, the table there stays as it was, and none is made where there was
    // none.
    EXPECT_EQ(testt().cnv_idp(home.filePath(QStringLiteral("q.qdf")), home.filePath(QStringLiteral("us_output.txt")),
                              home.filePath(QStringLiteral("t.txt")), 1, home.filePath(QStringLiteral("missing"))),
              CONVERT_NO_SPSS);
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("t.txt"))));
    writeFile(QStringLiteral("t.txt"), "an earlier table");
    EXPECT_EQ(testt().cnv_idp(home.filePath(QStringLiteral("q.qdf")), home.filePath(QStringLiteral("us_output.txt")),
                              home.filePath(QStringLiteral("t.txt")), 1, home.filePath(QStringLiteral("missing"))),
              CONVERT_NO_SPSS);
    EXPECT_EQ(readBytes(home.filePath(QStringLiteral("t.txt"))), QByteArray("an earlier table"));

    // More than 256 columns: the text table keeps them all, the spreadsheet puts the rest in column 255.
    QString source;
    QByteArray record = "USER\t1\t2";
    for (int i = 0; i < 300; ++i) {
        source += QStringLiteral("INPUT \"@c%1@x\" 0\n").arg(i);
        record += "\tc" + QByteArray::number(i) + "@v" + QByteArray::number(i);
    }
    const QByteArray table = convert(source, record + "\tENDINP\r");
    EXPECT_EQ(table.split('\n').value(1).split('\t').size(), 3 + 300 + 1);
    EXPECT_EQ(excelcol_error, 1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(xls_wget(1, 255).value_or(QString()), QStringLiteral("ENDINP"));
}

// ---------------------------------------------------------------------------------------------------
// Through the front doors

class FrontDoorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(temp.isValid());
    }
    QString at(const QString &name) const { return QDir(home.path()).filePath(name); }
    // pspp reads the table output_default.txt with these variables, applies the SPSS syntax to it and
    // lists the dictionary and the cases; a command it refused makes it fail or print an error.
    ProcessResult psppOverTable(const QByteArray &variables, const QByteArray &sps) const
    {
        const QString syntax = QDir(temp.path()).filePath(QStringLiteral("check.sps"));
        writeBytes(syntax, "GET DATA /TYPE=TXT /FILE='" + at(QStringLiteral("output_default.txt")).toUtf8() +
                               "' /ARRANGEMENT=DELIMITED /DELIMITERS='\\t' /FIRSTCASE=2\n /VARIABLES=" + variables +
                               ".\n" + sps + "DISPLAY DICTIONARY.\nLIST.\n");
        return runProgram(QStringLiteral("pspp"), {QStringLiteral("-O"), QStringLiteral("format=txt"), syntax});
    }
    // Runs u.qdf with the answers u.answers through qdfrun and returns the user-data pages it built, as
    // its pages file describes them, in order.
    QList<QJsonObject> userPagesOfARun() const
    {
        const QString pages = QDir(temp.path()).filePath(QStringLiteral("pages.json"));
        const ProcessResult r = runProgram(QDFRUN, {QStringLiteral("--answers"), at(QStringLiteral("u.answers")), QStringLiteral("--now"),
                                                    QStringLiteral("2024-04-03 09:05:07"), QStringLiteral("--pages"), pages,
                                                    at(QStringLiteral("u.qdf"))},
                                           temp.path());
        EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
        QList<QJsonObject> users;
        for (const QByteArray &line : readBytes(pages).split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("page")).toString() == QLatin1String("user"))
                users << o;
        }
        return users;
    }
    QTemporaryDir home, temp;
};

// A diary run through qdfrun leaves every result file; the spreadsheet is read by xlrd and the SPSS
// labels run in pspp over the table.
TEST_F(FrontDoorTest, QdfrunLeavesTheResultsOfARun)
{
    QFile::copy(testpaths::sourcePath(QStringLiteral("/tests/questionnaire/runs/diary.qdf")), at(QStringLiteral("diary.qdf")));
    const ProcessResult r =
        runProgram(QDFRUN, {QStringLiteral("--answers"), testpaths::sourcePath(QStringLiteral("/tests/questionnaire/runs/diary.answers")),
                            QStringLiteral("--now"), QStringLiteral("2024-04-03 09:05:07"), at(QStringLiteral("diary.qdf"))},
                   temp.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray table = readBytes(at(QStringLiteral("output_default.txt")));
    EXPECT_EQ(table, QByteArray("START\tTIME\tDATE\tSLEEP\tMOOD\tDID\tNOTE\tSCORE\tENDCODE\n"
                                "USER\t09:05:07\t03.04.24\tbadly\t2\tsport,rest\tlong day\t2.75\tENDINP\n"));
    EXPECT_EQ(readBytes(at(QStringLiteral("us_output.txt"))), table);
    // SLEEP and DID hold answer texts: no value labels fit them.
    const QByteArray sps = readBytes(QDir(temp.path()).filePath(QStringLiteral("output.sps")));
    EXPECT_EQ(sps, QByteArray());
    EXPECT_EQ(xlrdDump(at(QStringLiteral("output_default.xls"))),
              QStringLiteral("sheet Sheet1\n0 0 t START\n0 1 t TIME\n0 2 t DATE\n0 3 t SLEEP\n0 4 t MOOD\n0 5 t DID\n"
                             "0 6 t NOTE\n0 7 t SCORE\n0 8 t ENDCODE\n1 0 t USER\n1 1 t 09:05:07\n1 2 t 03.04.24\n"
                             "1 3 t badly\n1 4 n 2\n1 5 t sport,rest\n1 6 t long day\n1 7 n 2.75\n1 8 t ENDINP\n"));

    if (QStandardPaths::findExecutable(QStringLiteral("pspp")).isEmpty())
        GTEST_SKIP() << "no pspp";
    const ProcessResult p = psppOverTable(
        "START A8 TIME A8 DATE A8 SLEEP A8 MOOD F2.0 DID A20 NOTE A20 SCORE F8.2 ENDCODE A8", sps);
    EXPECT_EQ(p.code, 0) << p.out.toStdString() << p.err.toStdString();
    EXPECT_FALSE(p.out.contains("rror")) << p.out.toStdString();
    // The answers, the typed text and the score in the cases.
    for (const char *seen : {"badly", "sport,rest", "long day", "2.75"})
        EXPECT_TRUE(p.out.contains(seen)) << seen << "\n" << p.out.toStdString();
}

// Answer texts with apostrophes: output.sps writes each one doubled between the label's apostrophes,
// and pspp takes every label command, the ones after such a text included.
TEST_F(FrontDoorTest, SpssLabelsKeepTheirApostrophes)
{
    writeBytes(at(QStringLiteral("fruit.qdf")),
               "SAN ipod debug\n"
               "ASK1 \"@FRUIT#@Which fruit?\" 3 \"apple\" \"it's a pear\" \"plum\"\n"
               "ASK1 \"@SAY#@Which saying?\" 3 \"'tis so\" \"rock 'n' roll\" \"said ''twice''\"\n"
               "ASKM \"@DID#@What did you do?\" 2 2 \"Jack's work\" \"rest\"\n"
               "END\n");
    writeBytes(at(QStringLiteral("fruit.answers")), "2\n3\n1,2\n");
    const ProcessResult r =
        runProgram(QDFRUN, {QStringLiteral("--answers"), at(QStringLiteral("fruit.answers")), QStringLiteral("--now"),
                            QStringLiteral("2024-04-03 09:05:07"), at(QStringLiteral("fruit.qdf"))},
                   temp.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray sps = readBytes(QDir(temp.path()).filePath(QStringLiteral("output.sps")));
    EXPECT_EQ(sps, QByteArray("ADD VALUE LABEL FRUIT 1 'apple' 2 'it''s a pear' 3 'plum'.\n"
                              "ADD VALUE LABEL SAY 1 '''tis so' 2 'rock ''n'' roll' 3 'said ''''twice'''''.\n"
                              "ADD VALUE LABEL DID 1 'Jack''s work' 2 'rest'.\n"));

    if (QStandardPaths::findExecutable(QStringLiteral("pspp")).isEmpty())
        GTEST_SKIP() << "no pspp";
    const ProcessResult p = psppOverTable("START A8 TIME A8 DATE A8 FRUIT F4.0 SAY F4.0 DID F4.0 ENDCODE A8", sps);
    EXPECT_EQ(p.code, 0) << p.out.toStdString() << p.err.toStdString();
    EXPECT_FALSE(p.out.contains("rror")) << p.out.toStdString();
    EXPECT_FALSE(p.out.contains("arning")) << p.out.toStdString();
    for (const char *label : {"apple", "it's a pear", "plum", "'tis so", "rock 'n' roll", "said ''twice''",
                              "Jack's work", "rest"})
        EXPECT_TRUE(p.out.contains(label)) << label << "\n" << p.out.toStdString();
}

// pspp reads the table of a run with the SPSS syntax written beside it: every label command fits its
// column (none on a column of answer texts, which pspp would refuse: "expecting string"), and each
// label names the answer the code stands for: the participant who tapped Male is male, the code 5 of a
// "+2" question is its third answer.
TEST_F(FrontDoorTest, PsppLabelsTheCodesOfTheTable)
{
    writeBytes(at(QStringLiteral("s.qdf")), "SAN ipod\n"
                                            "ASKU \"@ID@Who?\"\n"
                                            "ASK1 \"@FEEL@How?\" 2 \"good\" \"bad\"\n"
                                            "ASK1 \"@PAIN+2#@Pain?\" 3 \"none\" \"some\" \"much\"\n"
                                            "ASKM \"@DID#@Did?\" 2 2 \"work\" \"rest\"\n"
                                            "ASKM \"@COMP@With?\" 2 2 \"alone\" \"friends\"\n"
                                            "END\n");
    writeBytes(at(QStringLiteral("s.answers")), "P1,1,34\n2\n3\n2\n1,2\n");
    const ProcessResult r = runProgram(QDFRUN, {QStringLiteral("--answers"), at(QStringLiteral("s.answers")), QStringLiteral("--now"),
                                                QStringLiteral("2024-04-03 09:05:07"), at(QStringLiteral("s.qdf"))},
                                       temp.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(readBytes(at(QStringLiteral("output_P1.txt"))),
              "START\tTIME\tDATE\tID\tID_gender\tID_age\tFEEL\tPAIN\tDID\tCOMP\tENDCODE\n"
              "USER\t09:05:07\t03.04.24\tP1\t1\t34\tbad\t5\t2\talone,friends\tENDINP\n");
    const QByteArray sps = readBytes(QDir(temp.path()).filePath(QStringLiteral("output.sps")));
    EXPECT_EQ(sps, "ADD VALUE LABEL ID_gender 0 'female' 1 'male'.\n"
                   "ADD VALUE LABEL PAIN 3 'none' 4 'some' 5 'much'.\n"
                   "ADD VALUE LABEL DID 1 'work' 2 'rest'.\n");

    if (QStandardPaths::findExecutable(QStringLiteral("pspp")).isEmpty())
        GTEST_SKIP() << "no pspp";
    const QString syntax = QDir(temp.path()).filePath(QStringLiteral("check.sps"));
    writeBytes(syntax, "GET DATA /TYPE=TXT /FILE='" + at(QStringLiteral("output_P1.txt")).toUtf8() +
                           "' /ARRANGEMENT=DELIMITED /DELIMITERS='\\t' /FIRSTCASE=2\n /VARIABLES=START A8 TIME A8 DATE A8 "
                           "ID A8 ID_gender F1.0 ID_age F3.0 FEEL A8 PAIN F2.0 DID F2.0 COMP A20 ENDCODE A8.\n" +
                           sps +
                           "STRING g p d (A12).\nCOMPUTE g = VALUELABEL(ID_gender).\nCOMPUTE p = VALUELABEL(PAIN).\n"
                           "COMPUTE d = VALUELABEL(DID).\nLIST /VARIABLES=g p d.\n");
    const ProcessResult pspp = runProgram(QStringLiteral("pspp"), {QStringLiteral("-O"), QStringLiteral("format=txt"), syntax});
    EXPECT_EQ(pspp.code, 0) << pspp.out.toStdString() << pspp.err.toStdString();
    EXPECT_FALSE(pspp.out.contains("rror")) << pspp.out.toStdString();
    EXPECT_FALSE(pspp.out.contains("arning")) << pspp.out.toStdString();
    static const QRegularExpression row(QStringLiteral("\\bmale\\W+much\\W+rest\\b"));
    EXPECT_TRUE(row.match(QString::fromUtf8(pspp.out)).hasMatch()) << pspp.out.toStdString();
}

// The text table has no limit of its own: questionnaires of 1,000 and of 1,200 texts compile and run
// through qdfrun when every text past the first 256 is one that no record carries (here the events'),
// and the question's result is looked up among them.
TEST_F(FrontDoorTest, QdfrunRunsQuestionnairesOfAThousandTextsAndMore)
{
    struct Case {
        int events; // each EVENT line adds a text of its own
        const char *score;
    } cases[] = {{997, "MESSAGE Last: 2"}, {1197, "MESSAGE Last: 2"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.events);
        QString source = QStringLiteral("SAN ipod debug\nASK2 \"@LAST@The last question\"\n");
        for (int i = 0; i < c.events; ++i)
            source += QStringLiteral("EVENT 8:00 \"event %1\" 0 0\n").arg(i);
        source += QStringLiteral("PRINT \"Last: {@LAST@%d}\"\nENDTXT \"&Done\"\nEND\n");
        writeBytes(at(QStringLiteral("many.qdf")), source.toUtf8());
        writeBytes(at(QStringLiteral("many.answers")), "2\n\n"); // the scale, then OK on the message
        const ProcessResult r = runProgram(QDFRUN, {QStringLiteral("--answers"), at(QStringLiteral("many.answers")),
                                                    QStringLiteral("--now"), QStringLiteral("2024-04-03 09:05:07"),
                                                    at(QStringLiteral("many.qdf"))},
                                           temp.path());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("Compile Error")) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("SCALE @LAST@The last question")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("LAST => 2.00")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(c.score)) << r.out.toStdString();
    }
}

// The answer record numbers a question's texts (its header, and a choice's answers) in one byte: texts
// are numbered from 0 in the order they first appear, a text given again keeping its first number. A
// questionnaire whose record would carry a number past 255 is refused with the line that would, before
// any run; one whose last recorded text is number 255 runs, and its table holds every answer under its
// own question.
TEST_F(FrontDoorTest, QdfrunRefusesAQuestionnaireWhoseRecordCannotNumberItsTexts)
{
    const auto scales = [](int n) {
        QString q;
        for (int i = 1; i <= n; ++i)
            q += QStringLiteral("ASK2 \"@Q%1@Question %1\"\n").arg(i);
        return q;
    };
    const auto choices = [](int n) {
        QString q;
        for (int i = 1; i <= n; ++i)
            q += QStringLiteral("ASK1 \"@C%1@Choose\" 2 \"yes\" \"no\"\n").arg(i);
        return q;
    };
    const auto messages = [](int n) {
        QString m;
        for (int i = 1; i <= n; ++i)
            m += QStringLiteral("PRINT \"Page %1\"\n").arg(i);
        return m;
    };
    const struct {
        const char *what;
        QString body;    // after "SAN ipod" on line 1
        int refusedLine; // 0: accepted
    } cases[] = {
        {"256 headers, the last numbered 255", scales(256), 0},
        {"257 headers", scales(257), 258},
        {"an answer numbered 256", scales(254) + QStringLiteral("ASK1 \"@C@Choose\" 2 \"left\" \"right\"\n"), 256},
        {"answers given again keep their numbers", scales(250) + choices(4), 0},
        {"one more question", scales(250) + choices(5), 256},
        {"texts no record carries", scales(250) + messages(20), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(home.path()).removeRecursively();
        QDir().mkpath(home.path());
        const QString source = QStringLiteral("SAN ipod\n") + c.body + QStringLiteral("END\n");
        writeBytes(at(QStringLiteral("t.qdf")), source.toUtf8());
        // Every scale page answered with segment 2, the choice with its second answer, messages with OK.
        QByteArray answers;
        for (const QString &line : c.body.split(u'\n', Qt::SkipEmptyParts))
            answers += line.startsWith(QLatin1String("ASK")) ? "2\n" : "\n";
        writeBytes(at(QStringLiteral("t.answers")), answers);
        const ProcessResult r = runProgram(QDFRUN, {QStringLiteral("--answers"), at(QStringLiteral("t.answers")), QStringLiteral("--now"),
                                                    QStringLiteral("2024-04-03 09:05:07"), at(QStringLiteral("t.qdf"))},
                                           temp.path());
        if (c.refusedLine) {
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, "ALERT Compile Error! | Error: Too many text (>255), Line: " + QByteArray::number(c.refusedLine) + "\n");
            EXPECT_FALSE(QFile::exists(at(QStringLiteral("output_default.txt"))));
            EXPECT_FALSE(QFile::exists(at(QStringLiteral("routput_default.txt"))));
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QList<QByteArray> table = readBytes(at(QStringLiteral("output_default.txt"))).split('\n');
        // The questions' columns in order, each with its own answer: 2 on a scale, "no" of a choice.
        QByteArray expected = "START\tTIME\tDATE";
        QByteArray answered = "USER\t09:05:07\t03.04.24";
        for (const QString &line : c.body.split(u'\n', Qt::SkipEmptyParts)) {
            if (!line.startsWith(QLatin1String("ASK")))
                continue;
            expected += '\t' + line.section(u'@', 1, 1).toUtf8();
            answered += line.startsWith(QLatin1String("ASK2")) ? "\t2" : "\tno";
        }
        EXPECT_EQ(table.value(0), expected + "\tENDCODE");
        EXPECT_EQ(table.value(1), answered + "\tENDINP");
    }
}

// A counter keyword's character outside 0-F compiles, and the run keeps its low four bits: "I" (18) is
// variable 2, "J" (19) variable 3, "G" (16) variable 0.
TEST_F(FrontDoorTest, QdfrunMasksCounterCharactersOutsideTheHexDigits)
{
    writeBytes(at(QStringLiteral("counters.qdf")),
               "SAN ipod debug\n:TOP\nSETVI 5\nINCVJ\nINCVJ\nSETVG 0\nSZVG :SHOW\nPRINT \"not shown\"\n:SHOW\n"
               "PRINT \"Counters: {2%d} {3%d}\"\nENDTXT \"&Done\"\nEND\n");
    writeBytes(at(QStringLiteral("counters.answers")), "\n"); // OK on the message
    const ProcessResult r = runProgram(QDFRUN, {QStringLiteral("--answers"), at(QStringLiteral("counters.answers")),
                                                QStringLiteral("--now"), QStringLiteral("2024-04-03 09:05:07"),
                                                at(QStringLiteral("counters.qdf"))},
                                       temp.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("MESSAGE Counters: 5 2")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("not shown")) << r.out.toStdString();
}

// The time and number pages of every kind through qdfrun, the raw record beside the table and its
// workbook: the kind is NUM's low three bits (bit 4 only widens the question), 1 and 5 give hours and
// minutes, the others a number (6 and 7 show no picker and give 0); only GPS's record (NUM 9) holds a
// position, and no record is read into the one after it.
TEST_F(FrontDoorTest, QdfrunExportsTimeAndNumberPagesByTheirKind)
{
    const struct {
        const char *label;
        int num; // -1: GPS
        const char *answer;
        const char *raw;  // the record's fields after the header number
        const char *cell; // the table's text
        const char *xls;  // the workbook's cell as xlrd reads it
    } cases[] = {
        {"K0", 0, "01:30", "00\t00\t82", "130", "n 130"},
        {"K1", 1, "08:30", "01\t08\t1e", "08:30", "t 08:30"},
        {"K2", 2, "1234", "02\t04\td2", "1234", "n 1234"},
        {"K3", 3, "42", "03\t00\t2a", "42", "n 42"},
        {"K4", 4, "7", "04\t00\t07", "7", "n 7"},
        {"K5", 5, "42", "05\t00\t2a", "00:42", "t 00:42"},
        {"K6", 6, "", "06\t00\t00", "0", "n 0"},
        {"K7", 7, "", "07\t00\t00", "0", "n 0"},
        {"W1", 0x11, "", "11\t16\t00", "22:00", "t 22:00"},
        {"W3", 0x13, "5", "13\t00\t05", "5", "n 5"},
        {"W6", 0x16, "", "16\t00\t00", "0", "n 0"},
        {"W5", 0x15, "01", "15\t00\t01", "00:01", "t 00:01"},
        {"POS", -1, nullptr, "09\t00\t00\t00\t00", "0.0,0.0", "t 0.0,0.0"},
    };
    QByteArray source = "SAN ipod\nGOP 1024\nPSEL 1\n", answers, wantRaw, wantHeader = "START\tTIME\tDATE",
               wantRow = "USER\t09:05:07\t03.04.24", wantXls = "sheet Sheet1\n0 0 t START\n0 1 t TIME\n0 2 t DATE\n";
    QByteArray xlsRow = "1 0 t USER\n1 1 t 09:05:07\n1 2 t 03.04.24\n";
    int column = 3;
    for (const auto &c : cases) {
        if (c.num < 0)
            source += QByteArray("GPS \"@") + c.label + "@Where?\"\n";
        else
            source += "TIMS \"@" + QByteArray(c.label) + "@Which?\" " + QByteArray::number(c.num) + "\n";
        if (c.answer)
            answers += QByteArray(c.answer) + "\n";
        wantHeader += QByteArray("\t") + c.label;
        wantRow += QByteArray("\t") + c.cell;
        wantXls += "0 " + QByteArray::number(column) + " t " + c.label + "\n";
        xlsRow += "1 " + QByteArray::number(column) + " " + c.xls + "\n";
        ++column;
    }
    source += "END\n";
    writeBytes(at(QStringLiteral("times.qdf")), source);
    writeBytes(at(QStringLiteral("times.answers")), answers);
    const ProcessResult r =
        runProgram(QDFRUN,
                   {QStringLiteral("--answers"), at(QStringLiteral("times.answers")), QStringLiteral("--now"),
                    QStringLiteral("2024-04-03 09:05:07"), at(QStringLiteral("times.qdf"))},
                   temp.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();

    // The raw record: each time record in its own fields, the header numbers left out.
    const QList<QByteArray> fields = readBytes(at(QStringLiteral("routput_default.txt"))).split('\t');
    QList<QByteArray> records;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i] != "f3")
            continue;
        const qsizetype n = fields.value(i + 2) == "09" ? 5 : 3;
        records << fields.mid(i + 2, n).join('\t');
    }
    ASSERT_EQ(records.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i], QByteArray(cases[i].raw)) << cases[i].label;

    const QByteArray table = readBytes(at(QStringLiteral("output_default.txt")));
    EXPECT_EQ(table, wantHeader + "\tENDCODE\n" + wantRow + "\tENDINP\n");
    EXPECT_EQ(readBytes(at(QStringLiteral("us_output.txt"))), table);
    wantXls +=
        "0 " + QByteArray::number(column) + " t ENDCODE\n" + xlsRow + "1 " + QByteArray::number(column) + " t ENDINP\n";
    EXPECT_EQ(xlrdDump(at(QStringLiteral("output_default.xls"))), QString::fromUtf8(wantXls));
}

// TEST kind 8 through tclrun: the raw record of a questionnaire in its folder exported and converted for
// the user "abcd"; output.sps goes to TMPDIR.
TEST_F(FrontDoorTest, TestKind8ExportsAndConvertsARawRecord)
{
    QFile::copy(testpaths::sourcePath(QStringLiteral("/tests/questionnaire/runs/diary.qdf")), at(QStringLiteral("diary.qdf")));
    QFile::copy(testpaths::sourcePath(QStringLiteral("/tests/questionnaire/runs/diary.raw")), at(QStringLiteral("raw.txt")));
    writeBytes(at(QStringLiteral("t.tcl")), "b7 = 42\nTEST 24, \"" + at(QStringLiteral("diary.qdf")).toUtf8() + "\", \"" +
                                                at(QStringLiteral("raw.txt")).toUtf8() + "\", \"zd1\", 7\nPRINT b7\n");
    const ProcessResult r = runProgram(TCLRUN, {at(QStringLiteral("t.tcl"))}, temp.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("42")) << "kind 8 leaves the variable alone: " << r.out.toStdString();
    const QByteArray table = readBytes(at(QStringLiteral("output_abcd.txt")));
    EXPECT_EQ(table, QByteArray("START\tTIME\tDATE\tSLEEP\tMOOD\tDID\tNOTE\tSCORE\tENDCODE\n"
                                "USER\t09:05:07\t03.04.24\tbadly\t2\tsport,rest\tlong day\t2.75\tENDINP\n"));
    EXPECT_EQ(readBytes(at(QStringLiteral("us_output.txt"))), table);
    EXPECT_TRUE(QFile::exists(at(QStringLiteral("output_abcd.xls"))));
    EXPECT_TRUE(QFile::exists(QDir(temp.path()).filePath(QStringLiteral("output.sps"))));
}

// A raw record whose questionnaire cannot be compiled again (removed, or a sub-file its record names
// removed) is not exported under other texts: the compiler's alert names the file, the readable result
// and the table there stay as they were, and so does the record.
TEST_F(FrontDoorTest, TestTellsAQuestionnaireItCannotCompileAgain)
{
    QFile::copy(testpaths::sourcePath(QStringLiteral("/tests/questionnaire/runs/diary.raw")), at(QStringLiteral("raw.txt")));
    writeBytes(at(QStringLiteral("sub.raw")), "01\t09\t05\t07\t03\t04\t18\tf8\tgone.qdf\tf6\t00\t0001\t01\tf7\tff\t\n");
    writeBytes(at(QStringLiteral("main.qdf")), "ASK1 \"@Q@Q?\" 1 \"a\"\nEND\n");
    const struct {
        const char *qdf, *raw;
        QString missing;
    } cases[] = {
        {"diary.qdf", "raw.txt", at(QStringLiteral("diary.qdf"))},
        {"main.qdf", "sub.raw", at(QStringLiteral("gone.qdf"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.qdf);
        writeBytes(at(QStringLiteral("output_abcd.txt")), "earlier table\n");
        writeBytes(at(QStringLiteral("us_output.txt")), "earlier result\n");
        const QByteArray record = readBytes(at(QString::fromLatin1(c.raw)));
        writeBytes(at(QStringLiteral("t.tcl")), "TEST 24, \"" + at(QString::fromLatin1(c.qdf)).toUtf8() + "\", \"" +
                                                    at(QString::fromLatin1(c.raw)).toUtf8() + "\", \"zd1\", 7\n");
        const ProcessResult r = runProgram(TCLRUN, {at(QStringLiteral("t.tcl"))}, temp.path());
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("ALERT Compile Error! | Error: Cmdfile not found: " + c.missing.toUtf8() + " ("))
            << r.err.toStdString();
        EXPECT_EQ(readBytes(at(QStringLiteral("output_abcd.txt"))), "earlier table\n");
        EXPECT_EQ(readBytes(at(QStringLiteral("us_output.txt"))), "earlier result\n");
        EXPECT_EQ(readBytes(at(QString::fromLatin1(c.raw))), record);
    }
}

// The older converter (kinds 2, 6, 18, 22): a UTF-16 table with its byte-order mark, the SPSS syntax and the
// spreadsheet beside it; the replaying converter (kinds 3, 19) with its result; other kinds touch nothing.
TEST_F(FrontDoorTest, OlderConvertersThroughTest)
{
    writeBytes(at(QStringLiteral("z.qdf")), "ASK1 \"@q1#@First?\" 2 \"a\" \"it's\"\r\n"
                                            "ASK1 \"@q2@Second?\" 2 \"c\" \"d\"\r\n"
                                            "SUM \"@s@sum\" \"q1\" 0 1 1\r\n"
                                            "ASKM \"@m#@Many?\" 2 2 \"x\" \"y\"\r\n"
                                            "FILE sub.qdf\r\n"
                                            "END\r\n");
    writeBytes(at(QStringLiteral("sub.qdf")), "ASK1 \"@never@Never?\" 1 \"n\"\n");
    writeBytes(at(QStringLiteral("z.txt")), "USER\t09:05:07\t03.04.24\tq1#@2@it's\tq2@1@c\tm#@3@2@x@y\tENDINP\r");
    writeBytes(at(QStringLiteral("y.qdf")), "ASK1 \"Q1\" 2 \"a\" \"b\"\n"
                                            "ASKS \"Q2\" 2 \"x\" :L1 \"y\" :L2\n"
                                            ":L1\n"
                                            "ASK2 \"Q3\"\n"
                                            ":L2\n"
                                            "SKIPU :E1\n"
                                            "INPUT \"Q4\" 0\n"
                                            ":E1\n"
                                            "END\n");
    writeBytes(at(QStringLiteral("y.txt")),
               encodeUtf16LE(QString::fromUtf8("USER\t09:05:07\t03.04.24\tQ1\t1\ta\tQ2\t2\ty\tENDINP\r"
                                               "AUTO\t10:00:00\t03.04.24\tQ1\t2\tb\tQ2\t1\tx\tQ3\t5\tQ4\th\xc3\xa9\tENDINP\r"
                                               "ATAUTO\t11:00:00\t03.04.24\tQ1\t1\ta\tTIMOUT\r")));
    writeBytes(at(QStringLiteral("y2.txt")), "USER\t09:05:07\t03.04.24\tQ1X\t1\ta\tQ2\t2\ty\tENDINP\r");
    const QByteArray dir = home.path().toUtf8() + '/';
    writeBytes(at(QStringLiteral("t.tcl")),
               "TEST 18, \"" + dir + "z.qdf\", \"" + dir + "z.txt\", \"" + dir + "z.out.txt\", 1\n"
               "TEST 3, \"" + dir + "y.qdf\", \"" + dir + "y.txt\", \"" + dir + "y.res\", 2\n"
               "TEST 19, \"" + dir + "y.qdf\", \"" + dir + "y2.txt\", \"" + dir + "y2.res\", 0\n"
               "b3 = 7\nTEST 10, \"" + dir + "y.qdf\", \"" + dir + "y.txt\", \"" + dir + "none.res\", 3\n"
               "PRINT b1\nPRINT b2\nPRINT b3\n");
    const ProcessResult r = runProgram(TCLRUN, {at(QStringLiteral("t.tcl"))}, temp.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // z: result 0 into b1; y: 0 into b2; y2: header mismatch 98 into b1 (variable 0 taken as 1); kind 10
    // leaves b3.
    EXPECT_EQ(r.out, QByteArray("98,00000,00007,0000"));
    EXPECT_FALSE(QFile::exists(at(QStringLiteral("none.res"))));

    // The older converter: text mode from the start, "#" labels switch to codes; SUM has no column; the
    // CR LF source leaves a carriage return in the sub-file's name, which then cannot be read.
    const QByteArray z = readBytes(at(QStringLiteral("z.out.txt")));
    ASSERT_TRUE(z.startsWith("\xFF\xFE")) << "UTF-16 little-endian with its byte-order mark";
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(z.constData() + 2), (z.size() - 2) / 2),
              QStringLiteral("START\tTIME\tDATE\tq1\tq2\tm\tsub.qdf\r\tENDSUB\tENDCODE\n"
                             "USER\t09:05:07\t03.04.24\t2\tc\t3\t\t\tENDINP\n"));
    EXPECT_EQ(readBytes(at(QStringLiteral("z.sps"))),
              QByteArray("ADD VALUE LABEL q1 1 'a' 2 'it''s'.\nADD VALUE LABEL m 1 'x' 2 'y'.\n"));
    EXPECT_EQ(xlrdDump(at(QStringLiteral("z.xls"))),
              QStringLiteral("sheet Sheet1\n0 0 t START\n0 1 t TIME\n0 2 t DATE\n0 3 t q1\n0 4 t q2\n0 5 t m\n"
                             "0 6 t sub.qdf\r\n0 7 t ENDSUB\n0 8 t ENDCODE\n1 0 t USER\n1 1 t 09:05:07\n1 2 t 03.04.24\n"
                             "1 3 n 2\n1 4 t c\n1 5 n 3\n1 8 t ENDINP\n"));
    // The readable result is only read.
    EXPECT_EQ(readBytes(at(QStringLiteral("z.txt"))), QByteArray("USER\t09:05:07\t03.04.24\tq1#@2@it's\tq2@1@c\tm#@3@2@x@y\tENDINP\r"));

    // The replaying converter follows the jumps: ASKS to :L2 passes Q3, SKIPU passes Q4 for USER runs
    // only, a time-out empties the rest.
    const QByteArray y = readBytes(at(QStringLiteral("y.res")));
    ASSERT_TRUE(y.startsWith("\xFF\xFE"));
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(y.constData() + 2), (y.size() - 2) / 2),
              QString::fromUtf8("START\tTIME\tDATE\tQ1\tQ2\tQ3\tQ4\tENDCODE\n"
                                "USER\t09:05:07\t03.04.24\ta\ty\t\t\tENDINP\n"
                                "AUTO\t10:00:00\t03.04.24\tb\tx\t5\th\xc3\xa9\tENDINP\n"
                                "ATAUTO\t11:00:00\t03.04.24\ta\t\t\t\tTIMOUT\n"));
    EXPECT_EQ(xlrdDump(at(QStringLiteral("y.xls"))),
              QString::fromUtf8("sheet Sheet1\n0 0 t START\n0 1 t TIME\n0 2 t DATE\n0 3 t Q1\n0 4 t Q2\n0 5 t Q3\n"
                                "0 6 t Q4\n0 7 t ENDCODE\n1 0 t USER\n1 1 t 09:05:07\n1 2 t 03.04.24\n1 3 t a\n1 4 t y\n"
                                "1 7 t ENDINP\n2 0 t AUTO\n2 1 t 10:00:00\n2 2 t 03.04.24\n2 3 t b\n2 4 t x\n2 5 n 5\n"
                                "2 6 t h\xc3\xa9\n2 7 t ENDINP\n3 0 t ATAUTO\n3 1 t 11:00:00\n3 2 t 03.04.24\n3 3 t a\n"
                                "3 7 t TIMOUT\n"));
    // With the wrong header the values are written all the same.
    const QByteArray y2 = readBytes(at(QStringLiteral("y2.res")));
    EXPECT_TRUE(QString::fromUtf16(reinterpret_cast<const char16_t *>(y2.constData() + 2), (y2.size() - 2) / 2)
                    .endsWith(QStringLiteral("USER\t09:05:07\t03.04.24\ta\ty\t\t\tENDINP\n")));
}

// TEST kind 5: the re-encoder reads a byte-order mark, then UTF-8, then Mac Roman, and writes the chosen
// encoding; UTF-16 is little-endian with its mark.
TEST_F(FrontDoorTest, TestKind5ReencodesTextFiles)
{
    writeBytes(at(QStringLiteral("utf8.txt")), "gr\xc3\xbc\xc3\x9f\n");
    writeBytes(at(QStringLiteral("mac.txt")), "gr\x9f\xa7\n"); // Mac Roman
    writeBytes(at(QStringLiteral("u16.txt")), QByteArray("\xFE\xFF\x00g\x00\xfc", 6));
    const QByteArray dir = home.path().toUtf8() + '/';
    auto test = [&](const char *src, const char *dst, int selector) {
        return "TEST 5, \"\", \"" + dir + src + "\", \"" + dir + dst + "\", " + QByteArray::number(selector) + "\n";
    };
    writeBytes(at(QStringLiteral("t.tcl")), test("utf8.txt", "a.txt", 2) + test("mac.txt", "b.txt", 2) +
                                                test("utf8.txt", "c.txt", 1) + test("u16.txt", "d.txt", 3) +
                                                test("utf8.txt", "e.txt", 4) + test("missing.txt", "f.txt", 2) +
                                                test("utf8.txt", "g.txt", 21));
    const ProcessResult r = runProgram(TCLRUN, {at(QStringLiteral("t.tcl"))}, temp.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(readBytes(at(QStringLiteral("a.txt"))), QByteArray("gr\xc3\xbc\xc3\x9f\n"));
    EXPECT_EQ(readBytes(at(QStringLiteral("b.txt"))), QByteArray("gr\xc3\xbc\xc3\x9f\n"));
    EXPECT_EQ(readBytes(at(QStringLiteral("c.txt"))), QByteArray("\xFF\xFEg\0r\0\xfc\0\xdf\0\n\0", 12));
    EXPECT_EQ(readBytes(at(QStringLiteral("d.txt"))), QByteArray("g\x9f"));
    for (const char *none : {"e.txt", "f.txt", "g.txt"})
        EXPECT_FALSE(QFile::exists(at(QString::fromLatin1(none)))) << none;
}

// On a disk that fills, the end of a qdfrun run keeps the answers' copy and the result files of the run
// before, tells each file in the print window's text and in an alert, and ends with status 2.
TEST_F(FrontDoorTest, QdfrunKeepsTheEarlierResultsOnAFullDisk)
{
    QFile::copy(testpaths::sourcePath(QStringLiteral("/tests/questionnaire/runs/diary.qdf")), at(QStringLiteral("diary.qdf")));
    const char *kept[] = {"routput_default.txt", "output_default.txt", "output_default.xls", "us_output.txt"};
    for (const char *name : kept)
        writeBytes(at(QString::fromLatin1(name)), QByteArray("the file of an earlier run: ") + name);
    ProcessResult r;
    {
        FileSizeLimit full(16);
        ASSERT_TRUE(full.ok());
        r = runProgram(QDFRUN, {QStringLiteral("--answers"), testpaths::sourcePath(QStringLiteral("/tests/questionnaire/runs/diary.answers")),
                                QStringLiteral("--now"), QStringLiteral("2024-04-03 09:05:07"), at(QStringLiteral("diary.qdf"))},
                       temp.path());
    }
    const QByteArray tooLarge = QByteArray(std::strerror(EFBIG));
    EXPECT_EQ(r.code, 2) << r.out.toStdString();
    // Each file told with its reason, in the print window and in one alert: the first-start file, the
    // record, its copy and the archive. An earlier run's answers are not passed off as this run's results.
    const QByteArray told[] = {"cannot write " + at(QStringLiteral("qdfstart_diary.qdf.txt")).toUtf8() + ": " + tooLarge,
                               "cannot write " + QDir(temp.path()).filePath(QStringLiteral("coutput.txt")).toUtf8() +
                                   ": " + tooLarge,
                               "cannot write " + at(QStringLiteral("routput_default.txt")).toUtf8() + ": " + tooLarge,
                               "cannot write " + at(QStringLiteral("rarchive_default.txt")).toUtf8() + ": " + tooLarge,
                               "the results of this run were not made"};
    EXPECT_EQ(r.err, "ALERT Questionnaire | " + QByteArrayList(std::begin(told), std::end(told)).join(' ') +
                         "\nqdfrun: the answers or results were not all written\n");
    for (const QByteArray &line : told)
        EXPECT_TRUE(r.out.contains(line + "\n")) << r.out.toStdString();
    for (const char *name : kept)
        EXPECT_EQ(readBytes(at(QString::fromLatin1(name))), QByteArray("the file of an earlier run: ") + name) << name;
    EXPECT_TRUE(QDir(home.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QFile::exists(at(QStringLiteral("rarchive_default.txt")))) << "an archive made empty is not left";

    // Room for the answers and the text tables but not for the workbook: the workbook there stays, and so
    // does the table, which always holds the same run as its workbook; each is named as not written with
    // its reason, and the last line says where this run's results are.
    {
        FileSizeLimit full(1024);
        ASSERT_TRUE(full.ok());
        r = runProgram(QDFRUN, {QStringLiteral("--answers"), testpaths::sourcePath(QStringLiteral("/tests/questionnaire/runs/diary.answers")),
                                QStringLiteral("--now"), QStringLiteral("2024-04-03 09:05:07"), at(QStringLiteral("diary.qdf"))},
                       temp.path());
    }
    EXPECT_EQ(r.code, 2) << r.out.toStdString();
    const QByteArray table = at(QStringLiteral("output_default.txt")).toUtf8(),
                     book = at(QStringLiteral("output_default.xls")).toUtf8();
    const QByteArray bookTold[] = {
        "cannot write " + book + ": " + tooLarge,
        "cannot write " + table + ": left as it was, because " + book +
            " could not be written (a table and its workbook always hold the same run)",
        "the results of this run were written only to " + at(QStringLiteral("us_output.txt")).toUtf8() + "; not to " +
            table + ", " + book + " and " + QDir(temp.path()).filePath(QStringLiteral("output.sps")).toUtf8()};
    EXPECT_EQ(r.err, "ALERT Questionnaire | " + QByteArrayList(std::begin(bookTold), std::end(bookTold)).join(' ') +
                         "\nqdfrun: the answers or results were not all written\n");
    for (const QByteArray &line : bookTold)
        EXPECT_TRUE(r.out.contains(line + "\n")) << r.out.toStdString();
    EXPECT_EQ(readBytes(at(QStringLiteral("output_default.xls"))), "the file of an earlier run: output_default.xls");
    EXPECT_EQ(readBytes(at(QStringLiteral("output_default.txt"))), "the file of an earlier run: output_default.txt");
    // The readable result holds this run's answers as the export wrote them.
    EXPECT_TRUE(readBytes(at(QStringLiteral("us_output.txt"))).startsWith("USER\t09:05:07\t03.04.24\t"));
    EXPECT_TRUE(QDir(home.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
}

// Every file of a questionnaire run with a pipe or a device (a copy of /dev/full) in its place: the run
// neither waits nor spins, the pipe or device stays as it was, and the run tells the file with its reason
// in one alert. A file of the answers or results that could not be written ends qdfrun with status 2; the
// first-start file and a picture that cannot be read are told and the run goes on (status 0).
TEST_F(FrontDoorTest, QdfrunTellsEachOwnFileItCannotUse)
{
    const QByteArray pipeUnread = "no program is reading the pipe", full = std::strerror(ENOSPC);
    const QByteArray notMade = "the results of this run were not made";
    // In these, H/ stands for the home folder and T/ for the temporary folder.
    const QByteArray readableOnly = "the results of this run were written only to H/us_output.txt; not to "
                                    "H/output_default.txt, H/output_default.xls and T/output.sps";
    const auto twinKept = [](const char *kept, const char *failed) {
        return QByteArray("cannot write H/") + kept + ": left as it was, because H/" + failed +
               " could not be written (a table and its workbook always hold the same run) ";
    };
    const struct {
        const char *name;
        bool inTemp; // TMPDIR, else the home folder
        char node;   // 'p' a pipe, 'c' a copy of /dev/full
        int status;
        QByteArray told; // "@" stands for the file's path
        QByteArray more; // a second line told, or nothing
        bool made;       // the table of this run was written
    } cases[] = {
        {"qdfstart_q.qdf.txt", false, 'p', 0, "cannot read @: not a regular file", {}, true},
        {"qdfstart_q.qdf.txt", false, 'c', 0, "cannot read @: not a regular file", {}, true},
        {"picts/thumb07.png", false, 'p', 0, "cannot read @: not a regular file", {}, true},
        {"picts/thumb07.png", false, 'c', 0, "cannot read @: not a regular file", {}, true},
        {"coutput.txt", true, 'p', 2, "cannot write @: it is a pipe, not a file", {}, true},
        {"coutput.txt", true, 'c', 2, "cannot write @: it is a device, not a file", {}, true},
        {"routput_default.txt", false, 'p', 2, "cannot write @: " + pipeUnread, notMade, false},
        {"routput_default.txt", false, 'c', 2, "cannot write @: " + full, notMade, false},
        {"rarchive_default.txt", false, 'p', 2, "cannot write @: it is a pipe, not a file", {}, true},
        {"rarchive_default.txt", false, 'c', 2, "cannot write @: it is a device, not a file", {}, true},
        {"us_output.txt", false, 'p', 2, "cannot write @: " + pipeUnread, notMade, false},
        {"us_output.txt", false, 'c', 2, "cannot write @: " + full, notMade, false},
        {"output_default.txt", false, 'p', 2, "cannot write @: " + pipeUnread, readableOnly, false},
        {"output_default.txt", false, 'c', 2, "cannot write @: " + full,
         twinKept("output_default.xls", "output_default.txt") + readableOnly, false},
        {"output_default.xls", false, 'p', 2, "cannot write @: " + pipeUnread,
         twinKept("output_default.txt", "output_default.xls") + readableOnly, false},
        {"output_default.xls", false, 'c', 2, "cannot write @: " + full,
         twinKept("output_default.txt", "output_default.xls") + readableOnly, false},
        {"output.sps", true, 'p', 2, "cannot write @: " + pipeUnread, readableOnly, false},
        {"output.sps", true, 'c', 2, "cannot write @: " + full,
         "the results of this run were written only to H/us_output.txt, H/output_default.txt and "
         "H/output_default.xls; not to T/output.sps",
         true},
    };
    // The question after END is never asked; its codes give output.sps its labels.
    const QByteArray source = "SAN ipod\nASK1 \"@Q1@!07How?\" 2 \"yes\" \"no\"\nEND\nASK1 \"@Z#@Never?\" 1 \"n\"\n";
    bool devices = true;
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.node == 'p' ? " as a pipe" : " as a device"));
        const QString caseHome = at(QStringLiteral("home%1").arg(n)), caseTemp = at(QStringLiteral("temp%1").arg(n));
        ++n;
        ASSERT_TRUE(QDir().mkpath(caseHome + QStringLiteral("/picts")) && QDir().mkpath(caseTemp));
        writeBytes(caseHome + QStringLiteral("/q.qdf"), source);
        writeBytes(caseHome + QStringLiteral("/q.answers"), "1\n");
        const QString node = QDir(c.inTemp ? caseTemp : caseHome).filePath(QString::fromLatin1(c.name));
        const QByteArray nodeName = QFile::encodeName(node);
        if (c.node == 'p') {
            ASSERT_EQ(::mkfifo(nodeName.constData(), 0600), 0) << std::strerror(errno);
        } else if (!DeviceNode(node, DeviceNode::Full).made()) {
            devices = false; // making a device node needs root
            continue;
        }
        const ProcessResult r =
            runProgram(QDFRUN,
                       {QStringLiteral("--answers"), caseHome + QStringLiteral("/q.answers"), QStringLiteral("--now"),
                        QStringLiteral("2024-04-03 09:05:07"), caseHome + QStringLiteral("/q.qdf")},
                       caseTemp);
        EXPECT_EQ(r.code, c.status) << r.err.toStdString();
        QByteArray told = c.told;
        told.replace('@', nodeName);
        if (!c.more.isEmpty())
            told += ' ' + QByteArray(c.more).replace("H/", QFile::encodeName(caseHome) + '/').replace("T/", QFile::encodeName(caseTemp) + '/');
        EXPECT_TRUE(r.err.startsWith("ALERT Questionnaire | " + told + "\n")) << r.err.toStdString();
        EXPECT_EQ(r.err.endsWith("qdfrun: the answers or results were not all written\n"), c.status == 2)
            << r.err.toStdString();
        struct stat st {};
        ASSERT_EQ(::lstat(nodeName.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.node == 'p' ? mode_t(S_IFIFO) : mode_t(S_IFCHR)) << "the pipe or device stays";
        if (std::strcmp(c.name, "output_default.txt") != 0) {
            const QByteArray table = readBytes(caseHome + QStringLiteral("/output_default.txt"));
            EXPECT_EQ(table.startsWith("START\tTIME\tDATE\tQ1\tZ\tENDCODE\nUSER\t09:05:07\t03.04.24\tyes"), c.made)
                << table.toStdString();
        }
        // The table and its workbook: both of this run, or neither there.
        if (std::strcmp(c.name, "output_default.xls") != 0)
            EXPECT_EQ(QFileInfo::exists(caseHome + QStringLiteral("/output_default.xls")), c.made);
    }
    if (!devices)
        GTEST_SKIP() << "the device cases need root to make a device node";
}

// A sub-file in a folder below the questionnaire's: FILE sub/x.qdf runs it and the table has its columns;
// names that leave the questionnaire's folder are refused at compilation, even where such a file exists.
TEST_F(FrontDoorTest, QdfrunTakesASubFileFromAFolderBelowItsOwn)
{
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("sub")));
    writeBytes(at(QStringLiteral("sub/x.qdf")), "ASK1 \"@S1@In the sub-file?\" 2 \"yes\" \"no\"\nEND\n");
    writeBytes(at(QStringLiteral("q.qdf")), "SAN ipod\nASK1 \"@M1@First?\" 2 \"a\" \"b\"\nFILE sub/x.qdf\n"
                                            "ASK1 \"@M2@Last?\" 2 \"c\" \"d\"\nEND\n");
    writeBytes(at(QStringLiteral("q.answers")), "1\n2\n2\n");
    const ProcessResult r = runProgram(QDFRUN, {QStringLiteral("--answers"), at(QStringLiteral("q.answers")), QStringLiteral("--now"),
                                                QStringLiteral("2024-04-03 09:05:07"), at(QStringLiteral("q.qdf"))},
                                       temp.path());
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("In the sub-file?")) << r.out.toStdString();
    EXPECT_EQ(readBytes(at(QStringLiteral("output_default.txt"))),
              QByteArray("START\tTIME\tDATE\tM1\tsub/x.qdf\tS1\tENDSUB\tM2\tENDCODE\n"
                         "USER\t09:05:07\t03.04.24\ta\t\tno\t\td\tENDINP\n"));

    // Names that climb out of the folder or stand for themselves stay refused, though the file is there.
    QTemporaryDir outside(QStringLiteral("/tmp/qXXXXXX"));
    ASSERT_TRUE(outside.isValid());
    writeBytes(QDir(outside.path()).filePath(QStringLiteral("x.qdf")), "END\n");
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("in")));
    const QString absolute = QDir(outside.path()).filePath(QStringLiteral("x.qdf"));
    ASSERT_LT(absolute.size(), 24) << "a FILE name holds at most 23 bytes";
    const struct {
        QString folder; // where the questionnaire lies
        QString name;   // the name after FILE
    } refused[] = {
        {at(QStringLiteral("in")), QStringLiteral("../sub/x.qdf")},
        {at(QStringLiteral("in")), QStringLiteral("sub/../../sub/x.qdf")},
        {home.path(), absolute},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name.toStdString());
        const QString q = QDir(c.folder).filePath(QStringLiteral("r.qdf"));
        writeBytes(q, "ASK1 \"@M1@First?\" 2 \"a\" \"b\"\nFILE " + c.name.toUtf8() + "\nEND\n");
        const ProcessResult e = runProgram(QDFRUN, {q}, temp.path());
        EXPECT_EQ(e.code, 1) << e.out.toStdString() << e.err.toStdString();
        EXPECT_TRUE(e.err.contains("SUBFILE not found in current directory , Line: 2")) << e.err.toStdString();
    }
}

// The trace lines of a questionnaire with the option "debug": a value with an exact tie at the third
// decimal is rounded as C's printf rounds it (to the even digit: 4.125 is "4.12"), as the engine's
// PRINT writes numbers; a header label's operand is the integer after its first "+", "-" or "*" when
// the label's next part is not empty ("Q12+-1" and "Q15-+1" leave the value as it is).
TEST_F(FrontDoorTest, QdfrunTraceLinesRoundAsCAndTakeTheLabelsOperand)
{
    writeBytes(at(QStringLiteral("t.qdf")),
               "SAN ipod debug\n"
               "ASK2 \"@Q12+-1@One?\"\nASK2 \"@Q13+1@Two?\"\nASK2 \"@Q14-2@Three?\"\nASK2 \"@Q15-+1@Four?\"\n"
               "ASK2 \"@Q16+2#@Five?\"\nASK2 \"@Q17#2@Six?\"\n"
               "SUM \"@S1@s\" \"#33\" 0 0 8\nSUM \"@S2@s\" \"#21\" 0 0 8\nSUM \"@S3@s\" \"#13\" 0 0 4\n"
               "SUM \"@S4+1@s\" \"#33\" 0 0 8\nSUM \"@S5@s\" \"#3\" 0 0 8\nSUM \"@S6@s\" \"#-33\" 0 0 8\nEND\n");
    writeBytes(at(QStringLiteral("t.answers")), "5\n5\n5\n5\n5\n5\n");
    const ProcessResult r = runProgram(QDFRUN, {QStringLiteral("--answers"), at(QStringLiteral("t.answers")), QStringLiteral("--now"),
                                                QStringLiteral("2024-04-03 09:05:07"), at(QStringLiteral("t.qdf"))},
                                       temp.path());
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    const char *lines[] = {
        "Q12+-1 => 5.00", "Q13+1 => 6.00", "Q14-2 => 3.00", "Q15-+1 => 5.00", "Q16+2# => 7.00", "Q17#2 => 5.00",
        "S1 => 4.12",     // 33 / 8 = 4.125
        "S2 => 2.62",     // 21 / 8 = 2.625
        "S3 => 3.25",     // no tie
        "S4+1 => 5.12",   // 5.125
        "S5 => 0.38",     // 0.375: the even digit is the upper one
        "S6 => -4.12",
    };
    for (const char *line : lines)
        EXPECT_TRUE(r.out.contains(QByteArray(line) + "\n")) << line << "\n" << r.out.toStdString();
}

namespace {

// The user nobody, as whom a run is started with setpriv to meet a folder it may not write.
constexpr uid_t NOBODY = another_user::NOBODY;

// A station's home and temporary folder for runs as nobody, the questionnaire and every file its runs
// write nobody's: a home of root's (its files written where they are), or one everyone may write (of the
// sticky kind), where the workbook is another user's that everyone may write and the rest the run's own.
void makeStationFolder(const QString &folder, const QString &temp, bool sticky, const QByteArray &source)
{
    const char *own[] = {"qdfstart_q.qdf.txt", "routput_default.txt", "rarchive_default.txt", "us_output.txt",
                         "output_default.txt", "output_default.xls"};
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(temp));
    ASSERT_EQ(::chown(QFile::encodeName(temp).constData(), NOBODY, NOBODY), 0);
    if (sticky)
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    writeBytes(folder + QStringLiteral("/q.qdf"), source);
    for (const char *name : own) {
        const QString path = folder + u'/' + QLatin1String(name);
        writeBytes(path, QByteArray());
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), NOBODY, NOBODY), 0);
    }
    if (sticky) {
        const QByteArray book = QFile::encodeName(folder + QStringLiteral("/output_default.xls"));
        ASSERT_EQ(::chown(book.constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(book.constData(), 0666), 0);
    }
}

// As nobody, qdfrun is started from a copy of the program folder that nobody reaches wherever the build
// lies.
ProcessResult runQdfrunAs(bool nobody, const QStringList &args, const QString &tmpdir)
{
    if (!nobody)
        return runProgram(QDFRUN, args, tmpdir);
    const QStringList launcher = another_user::setpriv();
    return runProgram(launcher.first(),
                      launcher.mid(1) + QStringList{another_user::reachable_program_folder() + QStringLiteral("/qdfrun")} + args,
                      tmpdir);
}

} // namespace

// When output.sps cannot be made in the temporary folder (a pipe or a folder in its place, a folder the
// user may not write), the run's results are not made and the table and workbook of the run before stay
// byte for byte (not emptied); qdfrun names the file and ends with status 2.
TEST_F(FrontDoorTest, QdfrunKeepsTheEarlierTableWhenTheSpssFileCannotBeMade)
{
    const struct {
        const char *what;
        char node;   // 'p' a pipe, 'd' a folder in the file's place, 'l' a temporary folder of another user
        QByteArray reason;
    } cases[] = {
        {"a pipe", 'p', "no program is reading the pipe"},
        {"a folder", 'd', std::strerror(EISDIR)},
        {"a temporary folder the user may not write", 'l', std::strerror(EACCES)},
    };
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString caseHome = at(QStringLiteral("home%1").arg(n)), caseTemp = at(QStringLiteral("temp%1").arg(n));
        ++n;
        ASSERT_TRUE(QDir().mkpath(caseHome) && QDir().mkpath(caseTemp));
        writeBytes(caseHome + QStringLiteral("/q.qdf"), "SAN ipod\nASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
        writeBytes(caseHome + QStringLiteral("/q.answers"), "1\n");
        const QByteArray oldTable = "START\tTIME\tDATE\tQ1\tENDCODE\nUSER\t08:00:00\t02.04.24\tno\tENDINP\n";
        const QByteArray oldBook = "the workbook of the run before";
        writeBytes(caseHome + QStringLiteral("/output_default.txt"), oldTable);
        writeBytes(caseHome + QStringLiteral("/output_default.xls"), oldBook);
        const QString sps = caseTemp + QStringLiteral("/output.sps");
        const bool nobody = c.node == 'l';
        if (c.node == 'p') {
            ASSERT_EQ(::mkfifo(QFile::encodeName(sps).constData(), 0600), 0);
        } else if (c.node == 'd') {
            ASSERT_TRUE(QDir().mkpath(sps));
        } else {
            // The home folder and its files are the user's own; the temporary folder is root's (755).
            for (const QString &p : {caseHome, caseHome + QStringLiteral("/output_default.txt"),
                                     caseHome + QStringLiteral("/output_default.xls")})
                ASSERT_EQ(::chown(QFile::encodeName(p).constData(), NOBODY, NOBODY), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(caseTemp).constData(), 0755), 0);
        }
        const ProcessResult r = runQdfrunAs(nobody,
                                            {QStringLiteral("--answers"), caseHome + QStringLiteral("/q.answers"),
                                             QStringLiteral("--now"), QStringLiteral("2024-04-03 09:05:07"),
                                             caseHome + QStringLiteral("/q.qdf")},
                                            caseTemp);
        EXPECT_EQ(r.code, 2) << r.out.toStdString() << r.err.toStdString();
        // The readable result holds this run's answers; the table, its workbook and the labels do not.
        const QByteArray home = QFile::encodeName(caseHome);
        EXPECT_TRUE(r.err.contains("cannot write " + QFile::encodeName(sps) + ": " + c.reason +
                                   " the results of this run were written only to " + home + "/us_output.txt; not to " +
                                   home + "/output_default.txt, " + home + "/output_default.xls and " +
                                   QFile::encodeName(sps) + "\n"))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith("qdfrun: the answers or results were not all written\n")) << r.err.toStdString();
        EXPECT_EQ(readBytes(caseHome + QStringLiteral("/output_default.txt")), oldTable);
        EXPECT_EQ(readBytes(caseHome + QStringLiteral("/output_default.xls")), oldBook);
        // This run's answers are kept all the same.
        EXPECT_GT(QFileInfo(caseHome + QStringLiteral("/routput_default.txt")).size(), 0);
        EXPECT_TRUE(QDir(caseHome).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
    }
}

namespace {

// The cells of a tab-separated table as the xlrd dump of its workbook would list them, for the cells
// that hold something: the table and the workbook of one run agree on every cell.
QString tableAsDump(const QByteArray &table)
{
    QString out = QStringLiteral("sheet Sheet1\n");
    const QList<QByteArray> rows = table.split('\n');
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QList<QByteArray> cells = rows.at(r).split('\t');
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (cells.at(c).isEmpty())
                continue;
            bool number = false;
            cells.at(c).toDouble(&number);
            out += QStringLiteral("%1 %2 %3 %4\n").arg(r).arg(c).arg(number ? QStringLiteral("n") : QStringLiteral("t")).arg(QString::fromUtf8(cells.at(c)));
        }
    }
    return out;
}

// qdfrun as the user nobody on home's q.qdf with one answer, its home and temporary folder temp, the fake
// clock at now; started.
std::unique_ptr<QProcess> startQdfrunAsNobody(const QString &home, const QString &temp, const char *now, const char *answer)
{
    writeBytes(home + QStringLiteral("/q.answers"), answer);
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp);
    env.insert(QStringLiteral("HOME"), temp);
    env.remove(QStringLiteral("XDG_STATE_HOME"));
    p->setProcessEnvironment(env);
    const QStringList launcher = another_user::setpriv();
    p->start(launcher.first(), launcher.mid(1) + QStringList{another_user::reachable_program_folder() + QStringLiteral("/qdfrun"),
                                                              QStringLiteral("--answers"), home + QStringLiteral("/q.answers"),
                                                              QStringLiteral("--now"), QString::fromLatin1(now),
                                                              home + QStringLiteral("/q.qdf")});
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
}

// What qdfrun says on standard error while a write waits for another program's lock of path.
QString waitingFor(const QString &path)
{
    return QStringLiteral("Waiting for another program to let go of %1 (at most 20 seconds)...\n").arg(path);
}

} // namespace

// Another program's lock of the table or of its workbook, held past the wait, at the end of a qdfrun run:
// the table and the workbook still hold the same run (the earlier one, byte for byte: the one not locked
// is left as it was, or put back; a table there was none of is removed again), the readable result holds
// this run's answers, and the alert names truly what was written and what was not; qdfrun ends with status
// 2. A lock let go during the wait lets both take the new run. The files lie in a folder the run may not
// write (root's, the run nobody's), or are another user's in a folder everyone may write (of the sticky
// kind), so that they are written where they are, under the lock that such writes honour. The runs wait at
// once.
TEST_F(FrontDoorTest, QdfrunWritesTheTableAndItsWorkbookBothOrNeitherUnderALock)
{
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    const QByteArray source = "SAN ipod\nASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n";
    const char *own[] = {"qdfstart_q.qdf.txt", "routput_default.txt", "rarchive_default.txt", "us_output.txt",
                         "output_default.txt", "output_default.xls"};
    struct Case {
        const char *what;
        const char *locked;  // the file another program holds
        bool letGo;          // the lock is let go during the wait
        bool fresh;          // no run before: a folder everyone may write, with root's workbook alone in it
        QString home, temp;
        QByteArray table, book; // the earlier run's
        int fd = -1;
        std::unique_ptr<QProcess> run;
    };
    Case cases[] = {
        {"the table locked", "output_default.txt", false, false, {}, {}, {}, {}, -1, nullptr},
        {"the workbook locked", "output_default.xls", false, false, {}, {}, {}, {}, -1, nullptr},
        {"the table's lock let go", "output_default.txt", true, false, {}, {}, {}, {}, -1, nullptr},
        {"the workbook locked, no table before", "output_default.xls", false, true, {}, {}, {}, {}, -1, nullptr},
    };
    const auto start = [&](Case &c, const char *now, const char *answer) {
        return startQdfrunAsNobody(c.home, c.temp, now, answer);
    };
    const auto finish = [](QProcess &p) { return finished(p, 90000); };
    int n = 0;
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.home = at(QStringLiteral("home%1").arg(n));
        c.temp = at(QStringLiteral("temp%1").arg(n));
        ++n;
        ASSERT_TRUE(QDir().mkpath(c.home) && QDir().mkpath(c.temp));
        ASSERT_EQ(::chown(QFile::encodeName(c.temp).constData(), NOBODY, NOBODY), 0);
        writeBytes(c.home + QStringLiteral("/q.qdf"), source);
        if (c.fresh) {
            ASSERT_EQ(::chmod(QFile::encodeName(c.home).constData(), 01777), 0);
            c.book = "the workbook of another user";
            writeBytes(c.home + QStringLiteral("/output_default.xls"), c.book);
            ASSERT_EQ(::chmod(QFile::encodeName(c.home + QStringLiteral("/output_default.xls")).constData(), 0666), 0);
            continue;
        }
        for (const char *name : own) {
            const QString path = c.home + u'/' + QLatin1String(name);
            writeBytes(path, QByteArray());
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), NOBODY, NOBODY), 0);
        }
        // The earlier run, written where its files are.
        const std::unique_ptr<QProcess> first = start(c, "2024-04-03 09:05:07", "1\n");
        const ProcessResult r = finish(*first);
        ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
        c.table = readBytes(c.home + QStringLiteral("/output_default.txt"));
        c.book = readBytes(c.home + QStringLiteral("/output_default.xls"));
        ASSERT_EQ(c.table, "START\tTIME\tDATE\tQ1\tENDCODE\nUSER\t09:05:07\t03.04.24\tyes\tENDINP\n");
        ASSERT_EQ(xlrdDump(c.home + QStringLiteral("/output_default.xls")), tableAsDump(c.table));
    }

    // This run's ends, each with its lock held.
    for (Case &c : cases) {
        c.fd = hold_lock(c.home + u'/' + QLatin1String(c.locked), F_WRLCK);
        c.run = start(c, "2024-04-03 10:00:00", "2\n");
    }
    {
        Case &c = cases[2];
        const QString table = c.home + QStringLiteral("/output_default.txt");
        QElapsedTimer waited;
        waited.start();
        while (!opened_by(c.run->processId(), table) && waited.elapsed() < 60000)
            QThread::msleep(10);
        QThread::msleep(1500);
        EXPECT_EQ(c.run->state(), QProcess::Running) << "the write waits for the lock";
        ::close(std::exchange(c.fd, -1));
    }
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = finish(*c.run);
        if (c.fd >= 0)
            ::close(c.fd);
        const QString table = c.home + QStringLiteral("/output_default.txt"), book = c.home + QStringLiteral("/output_default.xls");
        const QByteArray nowTable = readBytes(table);
        if (c.fresh)
            EXPECT_FALSE(QFileInfo::exists(table)) << "no table, as before";
        else
            EXPECT_EQ(xlrdDump(book), tableAsDump(nowTable)) << "the table and its workbook hold the same run";
        EXPECT_TRUE(QDir(c.home).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression(QStringLiteral("kept|part|~"))).isEmpty())
            << QDir(c.home).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
        const bool tableLocked = QByteArray(c.locked) == "output_default.txt";
        const QString lockedPath = tableLocked ? table : book, other = tableLocked ? book : table;
        if (c.letGo) {
            EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
            EXPECT_EQ(QString::fromUtf8(r.err), waitingFor(lockedPath)) << "only the wait is told";
            EXPECT_EQ(nowTable, "START\tTIME\tDATE\tQ1\tENDCODE\nUSER\t10:00:00\t03.04.24\tno\tENDINP\n");
            EXPECT_EQ(readBytes(c.home + QStringLiteral("/us_output.txt")), nowTable);
            continue;
        }
        EXPECT_EQ(r.code, 2) << r.out.toStdString() << r.err.toStdString();
        if (!c.fresh)
            EXPECT_EQ(nowTable, c.table);
        EXPECT_EQ(readBytes(book), c.book);
        // The readable result holds this run's answers, as the export wrote them.
        const QString readable = c.home + QStringLiteral("/us_output.txt");
        EXPECT_EQ(readBytes(readable), "USER\t10:00:00\t03.04.24\tQ1@2@no\tENDINP\r");
        const QStringList told = {
            QStringLiteral("cannot write %1: another program is writing the file in place (it holds a writer's lock of "
                           "the file) and has not finished within 20 seconds; this write has changed nothing")
                .arg(lockedPath),
            // Neither file is put in place while a lock is refused: the other one is left as it was.
            QStringLiteral("cannot write %1: left as it was, because %2 could not be written (a table and its workbook "
                           "always hold the same run)")
                .arg(other, lockedPath),
            QStringLiteral("the results of this run were written only to %1; not to %2, %3 and %4")
                .arg(readable, table, book, QDir(c.temp).filePath(QStringLiteral("output.sps"))),
        };
        EXPECT_EQ(QString::fromUtf8(r.err), waitingFor(lockedPath) + QStringLiteral("ALERT Questionnaire | ") + told.join(u' ') +
                                                QStringLiteral("\nqdfrun: the answers or results were not all written\n"));
    }
}

// A readable result that cannot be read back (a device in its place, or a symbolic link to one, a way to
// switch it off): the run names the file and why, makes no results and ends with status 2; the table and
// workbook of the run before stay byte for byte, and the device and the link stay as they are.
TEST_F(FrontDoorTest, QdfrunTellsAReadableResultItCannotReadBack)
{
    bool devices = true;
    int n = 0;
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a symbolic link to a device" : "a device");
        const QString caseHome = at(QStringLiteral("home%1").arg(n)), caseTemp = at(QStringLiteral("temp%1").arg(n));
        ++n;
        ASSERT_TRUE(QDir().mkpath(caseHome) && QDir().mkpath(caseTemp));
        writeBytes(caseHome + QStringLiteral("/q.qdf"), "SAN ipod\nASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
        writeBytes(caseHome + QStringLiteral("/q.answers"), "1\n");
        const QByteArray oldTable = "START\tTIME\tDATE\tQ1\tENDCODE\nUSER\t08:00:00\t02.04.24\tno\tENDINP\n";
        const QByteArray oldBook = "the workbook of the run before";
        writeBytes(caseHome + QStringLiteral("/output_default.txt"), oldTable);
        writeBytes(caseHome + QStringLiteral("/output_default.xls"), oldBook);
        const QString readable = caseHome + QStringLiteral("/us_output.txt");
        const QString device = link ? caseTemp + QStringLiteral("/null") : readable;
        if (!DeviceNode(device, DeviceNode::Null).made()) {
            devices = false; // making a device node needs root
            continue;
        }
        if (link) {
            ASSERT_EQ(::symlink(QFile::encodeName(device).constData(), QFile::encodeName(readable).constData()), 0);
        }
        const ProcessResult r = runProgram(QDFRUN,
                                           {QStringLiteral("--answers"), caseHome + QStringLiteral("/q.answers"),
                                            QStringLiteral("--now"), QStringLiteral("2024-04-03 09:05:07"),
                                            caseHome + QStringLiteral("/q.qdf")},
                                           caseTemp);
        EXPECT_EQ(r.code, 2) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(r.err, "ALERT Questionnaire | cannot read " + QFile::encodeName(readable) +
                             ": not a regular file the results of this run were not made\n"
                             "qdfrun: the answers or results were not all written\n");
        EXPECT_EQ(readBytes(caseHome + QStringLiteral("/output_default.txt")), oldTable);
        EXPECT_EQ(readBytes(caseHome + QStringLiteral("/output_default.xls")), oldBook);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(readable).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, link ? mode_t(S_IFLNK) : mode_t(S_IFCHR));
        ASSERT_EQ(::lstat(QFile::encodeName(device).constData(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    if (!devices)
        GTEST_SKIP() << "the device cases need root to make a device node";
}

// A participant id longer than the 7 characters the record holds: the line of the answers file that
// gives it ends the run with its number and the reason, after the page told it; nothing is written
// under the long id. An id of 7 characters is taken whole.
TEST_F(FrontDoorTest, QdfrunRefusesAParticipantIdLongerThanSevenCharacters)
{
    writeBytes(at(QStringLiteral("u.qdf")), "SAN ipod\nASKU \"@ID@Who?\"\nASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    const struct {
        QByteArray answers;
        int status;
        QByteArray id;       // the id the files are named by, empty when none is made
        QByteArray refused;  // the id told as too long
        QByteArray file;     // the id as the file names hold it, when not as it is
    } cases[] = {
        {"Subject01,1,34\n1\n", 2, {}, "Subject01", {}},
        {"Subject,1,34\n1\n", 0, "Subject", {}, {}},
        {"S1,0,20\n1\n", 0, "S1", {}, {}},
        // Characters, not UTF-16 units: an emoji is one character of the seven, and a record and table
        // keep it whole.
        {"Subjec\xF0\x9F\x98\x80,1,34\n1\n", 0, "Subjec\xF0\x9F\x98\x80", {}, "Subjec%F0%9F%98%80"},
        {"\xF0\x9D\x90\x80\xF0\x9D\x90\x81\xF0\x9D\x90\x82\xF0\x9D\x90\x83\xF0\x9D\x90\x84\xF0\x9D\x90\x85"
         "\xF0\x9D\x90\x86,0,20\n1\n",
         0, "\xF0\x9D\x90\x80\xF0\x9D\x90\x81\xF0\x9D\x90\x82\xF0\x9D\x90\x83\xF0\x9D\x90\x84\xF0\x9D\x90\x85\xF0\x9D\x90\x86",
         {}, {}},
        {"Subjec\xF0\x9F\x98\x80!,1,34\n1\n", 2, {}, "Subjec\xF0\x9F\x98\x80!", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answers.toStdString());
        writeBytes(at(QStringLiteral("u.answers")), c.answers);
        const ProcessResult r = runProgram(QDFRUN, {QStringLiteral("--answers"), at(QStringLiteral("u.answers")), QStringLiteral("--now"),
                                                    QStringLiteral("2024-04-03 09:05:07"), at(QStringLiteral("u.qdf"))},
                                           temp.path());
        EXPECT_EQ(r.code, c.status) << r.out.toStdString() << r.err.toStdString();
        if (!c.refused.isEmpty()) {
            const QByteArray why = "The participant id " + c.refused + " is too long: at most 7 characters.";
            EXPECT_EQ(r.err, "ALERT Questionnaire | " + why + "\nqdfrun: answers line 1: " + why + "\n");
            EXPECT_FALSE(QFile::exists(at(QStringLiteral("output_") + QString::fromUtf8(c.refused) + QStringLiteral(".txt"))));
            EXPECT_FALSE(QFile::exists(at(QStringLiteral("routput_") + QString::fromUtf8(c.refused) + QStringLiteral(".txt"))));
        } else {
            const QString file = QString::fromUtf8(c.file.isEmpty() ? c.id : c.file);
            const QByteArray table = readBytes(at(QStringLiteral("output_") + file + QStringLiteral(".txt")));
            EXPECT_TRUE(table.contains("\t" + c.id + "\t")) << table.toStdString();
            // The record's user field holds the id's bytes in UTF-8, whole.
            const QByteArray record = readBytes(at(QStringLiteral("routput_") + file + QStringLiteral(".txt")));
            EXPECT_TRUE(record.contains("\tf4\t") && record.contains("\t" + c.id + "\t")) << record.toStdString();
        }
    }
}

// The user-data page shows the run's id whenever it comes back, as it shows the gender and the age: after
// BACK, and on a second user-data page of the questionnaire. OK takes what the page shows, so a participant
// who looks back and goes on files the run under their own id; an id erased there (or never typed) files it
// under "default", and one typed anew replaces it. The table, the record's copy and the archive all carry
// the id the page showed at the last OK.
TEST_F(FrontDoorTest, QdfrunShowsTheRunsIdWhenTheUserPageComesBack)
{
    const QByteArray once = "SAN ipod\nASKU \"@ID@Who?\"\nASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n";
    const QByteArray twice = "SAN ipod\nASKU \"@ID@Who?\"\nASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\n"
                             "ASKU \"@ID2@Still you?\"\nEND\n";
    const struct {
        const char *what;
        QByteArray questionnaire, answers;
        QStringList shown;    // the id field of each user-data page built, in order
        QString id;           // the id that names the files
    } cases[] = {
        {"back and OK", once, "P1,0,30\nBACK\n\n1\n", {QString(), QStringLiteral("P1")}, QStringLiteral("P1")},
        {"back, erased", once, "P1,0,30\nBACK\n\"\",,\n1\n", {QString(), QStringLiteral("P1")}, QStringLiteral("default")},
        {"back, typed anew", once, "P1,0,30\nBACK\nP2,,\n1\n", {QString(), QStringLiteral("P1")}, QStringLiteral("P2")},
        {"back without an id", once, ",1,30\nBACK\n\n1\n", {QString(), QString()}, QStringLiteral("default")},
        {"second page", twice, "P1,0,30\n1\n\n", {QString(), QStringLiteral("P1")}, QStringLiteral("P1")},
        {"second page, erased", twice, "P1,0,30\n1\n\"\",,\n", {QString(), QStringLiteral("P1")}, QStringLiteral("default")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(home.path()).removeRecursively();
        QDir().mkpath(home.path());
        writeBytes(at(QStringLiteral("u.qdf")), c.questionnaire);
        writeBytes(at(QStringLiteral("u.answers")), c.answers);
        const QList<QJsonObject> users = userPagesOfARun();
        if (::testing::Test::HasFailure())
            return;

        QStringList shown;
        for (const QJsonObject &o : users)
            shown << o.value(QStringLiteral("id")).toString();
        EXPECT_EQ(shown, c.shown);
        // Gender and age come back as the participant left them.
        ASSERT_EQ(users.size(), 2);
        EXPECT_EQ(users[1].value(QStringLiteral("age")).toString(), QStringLiteral("30"));
        EXPECT_EQ(users[1].value(QStringLiteral("gender")).toInt(-1), c.answers.startsWith(",1") ? 1 : 0);

        // The run's files, each named by that id alone.
        const QStringList made = QDir(home.path())
                                     .entryList(QDir::Files, QDir::Name)
                                     .filter(QRegularExpression(QStringLiteral("^(r?output|rarchive)_")));
        const QStringList expected = {QStringLiteral("output_%1.txt").arg(c.id), QStringLiteral("output_%1.xls").arg(c.id),
                                      QStringLiteral("rarchive_%1.txt").arg(c.id), QStringLiteral("routput_%1.txt").arg(c.id)};
        EXPECT_EQ(made, expected);
        const QByteArray id = c.id.toUtf8();
        EXPECT_TRUE(readBytes(at(QStringLiteral("output_%1.txt").arg(c.id))).contains("\t" + id + "\t"));
        // The last user record of the copy holds the id.
        const QByteArray record = readBytes(at(QStringLiteral("routput_%1.txt").arg(c.id)));
        const qsizetype user = record.lastIndexOf("\tf4\t");
        ASSERT_GE(user, 0) << record.toStdString();
        EXPECT_EQ(record.mid(user + 1).split('\t').value(2), id) << record.toStdString();
    }
}

// A run's first user-data page shows no gender chosen and age 0: what a participant records is theirs.
// A second user-data page in the run shows the gender and age the first one took, and OK records what
// the page holds (gender 3 when none was chosen).
TEST_F(FrontDoorTest, QdfrunStartsTheRunsUserPageWithNoGenderOrAge)
{
    writeBytes(at(QStringLiteral("u.qdf")), "SAN ipod\nASKU \"@ID@Who?\"\nASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\n"
                                           "ASKU \"@ID2@Still you?\"\nEND\n");
    const struct {
        const char *what;
        QByteArray answers;
        QJsonValue secondGender; // the second page's gender as shown
        QString secondAge;       // and its age
        QByteArray users;        // the two user records' gender and age bytes
    } cases[] = {
        {"male, no age", "P01,1,\n1\n\n", 1, QStringLiteral(" 0"), "01\t00|01\t00"},
        {"female, 41", "P02,0,41\n1\n\n", 0, QStringLiteral("41"), "00\t29|00\t29"},
        {"only an id", "P03,,\n1\n\n", QJsonValue(), QStringLiteral(" 0"), "03\t00|03\t00"},
        {"changed on the second page", "P04,0,41\n1\n,1,52\n", 0, QStringLiteral("41"), "00\t29|01\t34"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(at(QStringLiteral("u.answers")), c.answers);
        const QList<QJsonObject> users = userPagesOfARun();
        if (::testing::Test::HasFailure())
            return;
        ASSERT_EQ(users.size(), 2);
        EXPECT_EQ(users[0].value(QStringLiteral("gender")), QJsonValue());
        EXPECT_EQ(users[0].value(QStringLiteral("age")).toString(), QStringLiteral(" 0"));
        EXPECT_EQ(users[1].value(QStringLiteral("gender")), c.secondGender);
        EXPECT_EQ(users[1].value(QStringLiteral("age")).toString(), c.secondAge);

        const QByteArray id = c.answers.left(3);
        const QByteArray record = readBytes(at(QStringLiteral("routput_") + QString::fromLatin1(id) + QStringLiteral(".txt")));
        const QList<QByteArray> pair = c.users.split('|');
        EXPECT_TRUE(record.contains("\tf4\t00\t" + id + "\t" + pair[0] + "\tf6\t")) << record.toStdString();
        EXPECT_TRUE(record.contains("\tf4\t04\t" + id + "\t" + pair[1] + "\tff\t")) << record.toStdString();
    }
}

// A run whose clock lies before the questionnaire's first start (a handheld whose clock was set back)
// counts as day 1 and leaves the first start as it was: the runs after it count their days from the
// first run still.
TEST_F(FrontDoorTest, QdfrunKeepsTheFirstStartWhenTheClockIsSetBack)
{
    writeBytes(at(QStringLiteral("d.qdf")), "SAN ipod\nGOV7 \"@DAY@Day\"\nEND\n");
    writeBytes(at(QStringLiteral("e.answers")), "");
    const QString first = at(QStringLiteral("qdfstart_d.qdf.txt"));
    const struct {
        const char *now;
        const char *day;
    } runs[] = {
        {"2024-04-05 09:00:00", "1"}, {"2024-04-04 09:00:00", "1"}, {"2024-04-07 09:00:00", "3"},
        {"2024-04-05 08:59:59", "1"}, {"2024-04-07 08:59:59", "2"}, {"2024-04-08 09:00:00", "4"},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.now);
        const ProcessResult r = runProgram(QDFRUN, {QStringLiteral("--answers"), at(QStringLiteral("e.answers")), QStringLiteral("--now"),
                                                    QString::fromLatin1(run.now), at(QStringLiteral("d.qdf"))},
                                           temp.path());
        ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(r.err, QByteArray());
        EXPECT_EQ(readBytes(at(QStringLiteral("output_default.txt"))).split('\n').value(1).split('\t').value(3), run.day);
        EXPECT_EQ(readBytes(first), "2024-04-05 09:00:00\n");
    }
}

// Participants never share a file: every id, whether written in another script, holding characters a
// file name must not hold as they are, or differing from another only in such a character, names its own
// raw record copy, archive, table and workbook, and each holds that participant's run alone. An id of ASCII
// letters, digits, '-', '_' and '.' names its files as it always has; every name reads back as its id
// through the percent decoding of URLs.
TEST_F(FrontDoorTest, QdfrunGivesEveryParticipantFilesOfTheirOwn)
{
    writeBytes(at(QStringLiteral("p.qdf")), "SAN ipod\nASKU \"@ID@Who?\"\nASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    const struct {
        QString id, name; // the participant id and how its file names hold it
    } cases[] = {
        {QStringLiteral("J\u00fcrgen"), QStringLiteral("J\u00fcrgen")},
        {QStringLiteral("J\u00f6rgen"), QStringLiteral("J\u00f6rgen")},
        {QStringLiteral("\u042e\u0440\u0438\u0439"), QStringLiteral("\u042e\u0440\u0438\u0439")},     // Cyrillic
        {QStringLiteral("\u041e\u043b\u0435\u0433"), QStringLiteral("\u041e\u043b\u0435\u0433")},     // as long
        {QStringLiteral("\u738b\u82b3"), QStringLiteral("\u738b\u82b3")},                           // CJK
        {QStringLiteral("\u674e\u5a1c"), QStringLiteral("\u674e\u5a1c")},
        {QStringLiteral("\u0905\u0928\u093f\u0932"), QStringLiteral("\u0905\u0928\u093f\u0932")},     // a vowel sign
        {QStringLiteral("a/b"), QStringLiteral("a%2Fb")},
        {QStringLiteral("a_b"), QStringLiteral("a_b")},
        {QStringLiteral("a%5Fb"), QStringLiteral("a%255Fb")},
        {QStringLiteral("a\\b"), QStringLiteral("a%5Cb")},
        {QStringLiteral("a b"), QStringLiteral("a%20b")},
        {QStringLiteral(".."), QStringLiteral("%2E.")},
        {QStringLiteral(".x"), QStringLiteral("%2Ex")},
        {QStringLiteral("x\x01y"), QStringLiteral("x%01y")},
        {QStringLiteral("ab\U0001F600"), QStringLiteral("ab%F0%9F%98%80")},
        {QStringLiteral("P-07.b"), QStringLiteral("P-07.b")},
    };
    QStringList expected = {QStringLiteral("p.answers"), QStringLiteral("p.qdf"), QStringLiteral("qdfstart_p.qdf.txt"),
                            QStringLiteral("us_output.txt")};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        writeBytes(at(QStringLiteral("p.answers")), c.id.toUtf8() + ",1,34\n1\n");
        const ProcessResult r = runProgram(QDFRUN, {QStringLiteral("--answers"), at(QStringLiteral("p.answers")), QStringLiteral("--now"),
                                                    QStringLiteral("2024-04-03 09:05:07"), at(QStringLiteral("p.qdf"))},
                                           temp.path());
        ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(c.name.toUtf8())), c.id);
        for (const char *prefix : {"routput_", "rarchive_", "output_"})
            expected << QString::fromLatin1(prefix) + c.name + QStringLiteral(".txt");
        expected << QStringLiteral("output_") + c.name + QStringLiteral(".xls");
    }
    // Every run made its own four files and nothing else; each holds its own participant's one run.
    QStringList made = QDir(home.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    made.sort();
    expected.sort();
    EXPECT_EQ(made, expected);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QByteArray id = c.id.toUtf8();
        const QList<QByteArray> table = readBytes(at(QStringLiteral("output_") + c.name + QStringLiteral(".txt"))).split('\n');
        ASSERT_EQ(table.size(), 3) << "a header, one run and the closing line feed";
        EXPECT_EQ(table.at(1).split('\t').value(3), id);
        const QByteArray archive = readBytes(at(QStringLiteral("rarchive_") + c.name + QStringLiteral(".txt")));
        EXPECT_EQ(archive.count('\n'), 1);
        EXPECT_TRUE(archive.contains("\t" + id + "\t")) << archive.toStdString();
        EXPECT_EQ(readBytes(at(QStringLiteral("routput_") + c.name + QStringLiteral(".txt"))), archive);
        EXPECT_TRUE(xlrdDump(at(QStringLiteral("output_") + c.name + QStringLiteral(".xls"))).contains(QStringLiteral(" t ") + c.id + u'\n'));
    }
}

// A questionnaire first run while its first-start file's name held '_' for every character outside ASCII
// letters, digits, '-', '_' and '.' keeps counting its days from that run: the older file is read when the
// file of the name as it is now written is missing, and the first start is kept under the new name.
TEST_F(FrontDoorTest, QdfrunCountsDaysFromAFirstStartKeptUnderTheOlderName)
{
    const QString qdf = at(QStringLiteral("Woche \u00fc.qdf"));
    writeBytes(qdf, "SAN ipod\nGOV7 \"@DAY@Day\"\nEND\n");
    writeBytes(at(QStringLiteral("e.answers")), "");
    writeBytes(at(QStringLiteral("qdfstart_Woche__.qdf.txt")), "2024-04-01 08:00:00\n");
    const ProcessResult r = runProgram(QDFRUN, {QStringLiteral("--answers"), at(QStringLiteral("e.answers")), QStringLiteral("--now"),
                                                QStringLiteral("2024-04-03 09:05:07"), qdf},
                                       temp.path());
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(readBytes(at(QStringLiteral("output_default.txt"))).split('\n').value(1).split('\t').value(3), "3");
    EXPECT_EQ(readBytes(at(QStringLiteral("qdfstart_Woche%20\u00fc.qdf.txt"))), "2024-04-01 08:00:00\n");
    EXPECT_EQ(readBytes(at(QStringLiteral("qdfstart_Woche__.qdf.txt"))), "2024-04-01 08:00:00\n");
}

// A questionnaire whose name, escaped for a file name, would not fit one keeps its first start all the
// same: under a name cut to fit and marked with a checksum of the whole name, so its day numbers count
// from its first run; a first start kept under the older naming (every character but ASCII letters,
// digits, '-', '_' and '.' as '_', which fitted) is read.
TEST_F(FrontDoorTest, QdfrunKeepsTheFirstStartOfAQuestionnaireWithALongName)
{
    QString name;
    for (int i = 0; i < 40; ++i)
        name += QStringLiteral("a b ");
    const QString qdfName = name + QStringLiteral(".qdf");
    const QString twin = name + QStringLiteral("x.qdf"); // the same first 240 characters
    QString older = qdfName;
    older.replace(u' ', u'_');
    writeBytes(at(QStringLiteral("e.answers")), "");
    const auto day = [&](const QString &qdf, const char *now) {
        writeBytes(at(qdf), "SAN ipod\nGOV7 \"@DAY@Day\"\nEND\n");
        const ProcessResult r = runProgram(QDFRUN, {QStringLiteral("--answers"), at(QStringLiteral("e.answers")), QStringLiteral("--now"),
                                                    QString::fromLatin1(now), at(qdf)},
                                           temp.path());
        EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(r.err, QByteArray());
        return readBytes(at(QStringLiteral("output_default.txt"))).split('\n').value(1).split('\t').value(3);
    };
    EXPECT_EQ(day(qdfName, "2024-04-01 08:00:00"), "1");
    EXPECT_EQ(day(qdfName, "2024-04-03 09:05:07"), "3");
    EXPECT_EQ(day(twin, "2024-04-03 09:05:07"), "1") << "a name alike in its first part is another questionnaire";
    const QStringList kept = QDir(home.path()).entryList({QStringLiteral("qdfstart_*")});
    ASSERT_EQ(kept.size(), 2) << kept.join(u' ').toStdString();
    for (const QString &k : kept) {
        EXPECT_LE(QFile::encodeName(k).size(), 255) << k.toStdString();
        EXPECT_TRUE(k.startsWith(QStringLiteral("qdfstart_a%20b%20"))) << k.toStdString();
        EXPECT_TRUE(k.contains(u'~')) << k.toStdString();
    }

    // The older naming, read where the new name is missing.
    for (const QString &k : kept)
        QFile::remove(at(k));
    writeBytes(at(QStringLiteral("qdfstart_") + older + QStringLiteral(".txt")), "2024-03-30 08:00:00\n");
    EXPECT_EQ(day(qdfName, "2024-04-03 09:05:07"), "5");
    EXPECT_EQ(day(qdfName, "2024-04-04 09:05:07"), "6");
}

// A pages file qdfrun cannot write is told with the system's words for why: one in a folder the user
// may not write (qdfrun run as another user) is refused before the run (status 73); one that grows past
// the size limit for files (ulimit -f in a shell) is told as too large when the run ends, and removed.
TEST_F(FrontDoorTest, QdfrunTellsWhyThePagesFileCannotBeWritten)
{
    const QString base = at(QStringLiteral("as-nobody"));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/locked")));
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    // A question text long enough that a few pages pass the 512 bytes of the limit below.
    const QByteArray question = QByteArray(300, 'w');
    writeBytes(base + QStringLiteral("/q.qdf"), "SAN ipod\nASK1 \"@Q1@" + question + "\" 2 \"yes\" \"no\"\nASK1 \"@Q2@" + question +
                                                  "\" 2 \"yes\" \"no\"\nASK1 \"@Q3@" + question + "\" 2 \"yes\" \"no\"\nEND\n");
    writeBytes(base + QStringLiteral("/q.answers"), "1\n2\n1\n");
    const QStringList run = {QStringLiteral("--answers"), base + QStringLiteral("/q.answers"), QStringLiteral("--now"),
                             QStringLiteral("2024-04-03 09:05:07"), QStringLiteral("--pages")};

    // The size limit, set by the shell that starts qdfrun: 512 bytes.
    {
        const QString pages = base + QStringLiteral("/pages.json");
        const ProcessResult r =
            runProgram(QStringLiteral("/bin/sh"),
                       QStringList{QStringLiteral("-c"), QStringLiteral("ulimit -f 1 && exec \"$0\" \"$@\""), QDFRUN} + run +
                           QStringList{pages, base + QStringLiteral("/q.qdf")},
                       temp.path());
        EXPECT_NE(r.code, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith("qdfrun: cannot write " + QFile::encodeName(pages) + ": " + std::strerror(EFBIG) + "\n"))
            << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("Unknown error")) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(pages));
    }

    // A folder of root's that the user nobody may not write, with a copy of qdfrun that user may run.
    if (::getuid() != 0)
        GTEST_SKIP() << "running as another user needs root";
    const QString program = base + QStringLiteral("/qdfrun");
    ASSERT_TRUE(QFile::copy(QDFRUN, program));
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(base + QStringLiteral("/locked")).constData(), 0755), 0);
    const QString pages = base + QStringLiteral("/locked/pages.json");
    const ProcessResult r = runProgram(QStringLiteral("setpriv"),
                                       QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                   QStringLiteral("--clear-groups"), program} +
                                           run + QStringList{pages, base + QStringLiteral("/q.qdf")},
                                       base);
    EXPECT_EQ(r.code, 73) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.err, "qdfrun: cannot write " + QFile::encodeName(pages) + ": " + std::strerror(EACCES) + "\n");
    EXPECT_FALSE(QFile::exists(pages));
}

// On a disk full to the last byte, qdfrun with --pages leaves no file it could not write whole: neither
// an archive made empty nor a cut pages file; each is told, and the run ends with status 2. An archive
// that was there keeps its earlier runs byte for byte.
TEST_F(FrontDoorTest, QdfrunLeavesNoUnfinishedFileOnAFullDisk)
{
    const QByteArray full = std::strerror(ENOSPC);
    writeBytes(at(QStringLiteral("q.answers")), "1\n");
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an archive of earlier runs" : "no archive yet");
        TmpfsMount disk("size=64k");
        if (!disk.ok())
            GTEST_SKIP() << "mounting a tmpfs needs root";
        writeBytes(disk.filePath(QStringLiteral("q.qdf")), "SAN ipod\nASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
        const QString archive = disk.filePath(QStringLiteral("rarchive_default.txt"));
        // A whole page of the disk, so that a run appended needs room the disk has not.
        const QByteArray runs = QByteArray(4095, 'r') + '\n';
        if (earlier)
            writeBytes(archive, runs);
        ASSERT_TRUE(disk.fill());
        const QString pagesPath = disk.filePath(QStringLiteral("pages.json"));
        const ProcessResult r =
            runProgram(QDFRUN, {QStringLiteral("--answers"), at(QStringLiteral("q.answers")), QStringLiteral("--now"),
                                QStringLiteral("2024-04-03 09:05:07"), QStringLiteral("--pages"), pagesPath,
                                disk.filePath(QStringLiteral("q.qdf"))},
                       temp.path());
        EXPECT_EQ(r.code, 2) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("cannot write " + QFile::encodeName(archive) + ": " + full)) << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith("qdfrun: cannot write " + QFile::encodeName(pagesPath) + ": " + full + "\n"))
            << r.err.toStdString();
        QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        EXPECT_EQ(left, earlier ? QStringList({QStringLiteral(".filler"), QStringLiteral("q.qdf"), QStringLiteral("rarchive_default.txt")})
                                : QStringList({QStringLiteral(".filler"), QStringLiteral("q.qdf")}));
        if (earlier) {
            EXPECT_EQ(readBytes(archive), runs);
        }
    }
}

// TEST 2, 3 and 5 on a disk that fills: the files there stay as they were and each one not written is told
// in the print window; TEST raises no runtime error.
TEST_F(FrontDoorTest, TestKeepsTheOldFilesOnAFullDiskAndTellsEach)
{
    const QByteArray dir = home.path().toUtf8() + '/';
    writeBytes(at(QStringLiteral("q.qdf")), "ASK1 \"@Q1@First?\" 2 \"a\" \"b\"\nASK1 \"@Q2@Second?\" 2 \"x\" \"y\"\nEND\n");
    writeBytes(at(QStringLiteral("r.txt")), "USER\t09:05:07\t03.04.24\tQ1\t1\ta\tQ2\t2\ty\tENDINP\r");
    writeBytes(at(QStringLiteral("text.txt")), QByteArray(5000, 'w'));
    const char *kept[] = {"t2.txt", "t2.xls", "t3.res", "t3.xls", "t5.txt"};
    for (const char *name : kept)
        writeBytes(at(QString::fromLatin1(name)), QByteArray("kept: ") + name);
    writeBytes(at(QStringLiteral("t.tcl")),
               "TEST 2, \"" + dir + "q.qdf\", \"" + dir + "r.txt\", \"" + dir + "t2.txt\", 1\n"
               "TEST 3, \"" + dir + "q.qdf\", \"" + dir + "r.txt\", \"" + dir + "t3.res\", 2\n"
               "TEST 5, \"\", \"" + dir + "text.txt\", \"" + dir + "t5.txt\", 2\nPRINT \"on\"\n");
    ProcessResult r;
    {
        FileSizeLimit full(12);
        ASSERT_TRUE(full.ok());
        r = runProgram(TCLRUN, {at(QStringLiteral("t.tcl"))}, temp.path());
    }
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray tooLarge = QByteArray(std::strerror(EFBIG));
    for (const char *name : kept) {
        // A workbook is not written when its table could not be, and is told so.
        const QByteArray n(name);
        const QByteArray reason = n.endsWith(".xls") ? "left as it was, because " + dir + n.left(3) +
                                                           (n.startsWith("t2") ? "txt" : "res") +
                                                           " could not be written (a table and its workbook always "
                                                           "hold the same run)"
                                                     : tooLarge;
        EXPECT_TRUE(r.out.contains("TEST: cannot write " + dir + name + ": " + reason + "\n")) << name << "\n"
                                                                                                << r.out.toStdString();
        EXPECT_EQ(readBytes(at(QString::fromLatin1(name))), QByteArray("kept: ") + name) << name;
    }
    EXPECT_TRUE(r.out.endsWith("on")) << r.out.toStdString();
    EXPECT_TRUE(QDir(home.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
}

// TEST 2 on a disk with a few pages left (a small tmpfs filled, then as many pages given back): whatever
// the room, the table is either the whole new one, or the old one told as not written, never a table
// half-way converted; and its SPSS labels are beside it only when the table was made.
TEST_F(FrontDoorTest, TestTwoOnANearlyFullDiskLeavesNoHalfDoneTable)
{
    TmpfsMount disk("size=64k");
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QByteArray dir = disk.path().toUtf8() + '/';
    writeBytes(disk.filePath(QStringLiteral("q.qdf")), "ASK1 \"@Q1@First?\" 2 \"a\" \"b\"\nASK1 \"@Q2@Second?\" 2 \"x\" \"y\"\nEND\n");
    writeBytes(disk.filePath(QStringLiteral("r.txt")), "USER\t09:05:07\t03.04.24\tQ1\t1\ta\tQ2\t2\ty\tENDINP\r");
    writeBytes(at(QStringLiteral("t.tcl")), "TEST 2, \"" + dir + "q.qdf\", \"" + dir + "r.txt\", \"" + dir + "t2.txt\", 1\nPRINT \"on\"\n");
    const QByteArray old = "the table of an earlier run";
    QByteArray whole;
    for (int pages = 0; pages <= 6; ++pages) {
        SCOPED_TRACE(pages);
        for (const char *name : {"t2.sps", "t2.xls", ".filler"})
            QFile::remove(disk.filePath(QString::fromLatin1(name)));
        writeBytes(disk.filePath(QStringLiteral("t2.txt")), old);
        ASSERT_TRUE(disk.fill());
        const QString filler = disk.filePath(QStringLiteral(".filler"));
        ASSERT_TRUE(QFile::resize(filler, std::max<qint64>(0, (QFileInfo(filler).size() / 4096 - pages) * 4096)));
        const ProcessResult r = runProgram(TCLRUN, {at(QStringLiteral("t.tcl"))}, temp.path());
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.endsWith("on")) << r.out.toStdString();
        const QByteArray table = readBytes(disk.filePath(QStringLiteral("t2.txt")));
        const bool told = r.out.contains("TEST: cannot write " + dir + "t2.txt: ");
        // The workbook is there (none was before) exactly when the table of this conversion is.
        EXPECT_EQ(QFileInfo::exists(disk.filePath(QStringLiteral("t2.xls"))), table != old);
        if (table == old) {
            EXPECT_TRUE(told) << r.out.toStdString();
            EXPECT_FALSE(QFileInfo::exists(disk.filePath(QStringLiteral("t2.sps"))));
        } else {
            EXPECT_FALSE(told) << r.out.toStdString();
            EXPECT_TRUE(table.startsWith(QByteArray("\xFF\xFES\0T\0A\0R\0T\0", 12))) << table.toStdString();
            EXPECT_TRUE(table.contains(QByteArray("U\0S\0E\0R\0", 8)));
            if (whole.isEmpty())
                whole = table;
            EXPECT_EQ(table, whole);
        }
        EXPECT_TRUE(QDir(disk.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
    }
    EXPECT_FALSE(whole.isEmpty()) << "with room the table is made";
}

// TEST reads its questionnaire and its source only from regular files: a named pipe or a device in their
// place is refused at once (no file is written for it) instead of waited on or read without end.
TEST_F(FrontDoorTest, TestReadsNoDevicesOrPipes)
{
    const QByteArray dir = home.path().toUtf8() + '/';
    ASSERT_EQ(::mkfifo(QFile::encodeName(at(QStringLiteral("pipe"))).constData(), 0600), 0);
    const DeviceNode zero(at(QStringLiteral("zero")));
    const QByteArray zeroName = zero.path().toUtf8();
    writeBytes(at(QStringLiteral("q.qdf")), "ASK1 \"@Q1@First?\" 2 \"a\" \"b\"\nEND\n");
    writeBytes(at(QStringLiteral("r.txt")), "USER\t09:05:07\t03.04.24\tQ1\t1\ta\tENDINP\r");
    const struct {
        const char *what;
        bool device;
        QByteArray line;
        const char *unwritten;
    } cases[] = {
        {"TEST 5 from a pipe", false, "TEST 5, \"\", \"" + dir + "pipe\", \"" + dir + "a.txt\", 2\n", "a.txt"},
        {"TEST 5 from a zero device", true, "TEST 5, \"\", \"" + zeroName + "\", \"" + dir + "b.txt\", 2\n", "b.txt"},
        {"TEST 3 with a pipe for questionnaire", false, "TEST 3, \"" + dir + "pipe\", \"" + dir + "r.txt\", \"" + dir + "c.res\", 1\n", nullptr},
        {"TEST 2 reading a zero device", true, "TEST 2, \"" + dir + "q.qdf\", \"" + zeroName + "\", \"" + dir + "d.txt\", 1\n", nullptr},
        {"TEST 8 with a pipe for questionnaire", false, "TEST 8, \"" + dir + "pipe\", \"" + dir + "r.txt\", \"zd1\", 1\n", nullptr},
        {"TEST 8 reading a pipe", false, "TEST 8, \"" + dir + "q.qdf\", \"" + dir + "pipe\", \"zd1\", 1\n", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.device && !zero.made())
            continue;
        writeBytes(at(QStringLiteral("t.tcl")), c.line + "PRINT \"on\"\n");
        const ProcessResult r = runProgram(TCLRUN, {at(QStringLiteral("t.tcl"))}, temp.path());
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.endsWith("on")) << r.out.toStdString();
        if (c.unwritten) {
            EXPECT_FALSE(QFile::exists(at(QString::fromLatin1(c.unwritten))));
        }
    }
    // The tools themselves read their questionnaire, answers and script by the same rule.
    const struct {
        QString program;
        bool device;
        QStringList args;
        QByteArray said;
    } tools[] = {
        {QDFRUN, false, {at(QStringLiteral("pipe"))}, "qdfrun: cannot read " + at(QStringLiteral("pipe")).toUtf8()},
        {QDFRUN, true, {zero.path()}, "qdfrun: cannot read " + zeroName},
        {QDFRUN, false, {QStringLiteral("--answers"), at(QStringLiteral("pipe")), at(QStringLiteral("q.qdf"))},
         "qdfrun: cannot read " + at(QStringLiteral("pipe")).toUtf8()},
        {TCLRUN, false, {at(QStringLiteral("pipe"))}, "tclrun: cannot read " + at(QStringLiteral("pipe")).toUtf8()},
        {TCLRUN, true, {zero.path()}, "tclrun: cannot read " + zeroName},
    };
    for (const auto &t : tools) {
        SCOPED_TRACE(t.args.join(u' ').toStdString());
        if (t.device && !zero.made())
            continue;
        const ProcessResult r = runProgram(t.program, t.args, temp.path());
        EXPECT_GT(r.code, 0);
        EXPECT_TRUE(r.err.startsWith(t.said)) << r.err.toStdString();
    }
    if (!zero.made())
        GTEST_SKIP() << "the device cases: " << zero.why();
}

// ---------------------------------------------------------------------------------------------------
// The upload

namespace {

// A transport that answers from the test and keeps what it was given.
class FakeTransport : public HttpTransport {
public:
    HttpReply post(const QUrl &url, const QByteArray &contentType, const QByteArray &body, int timeoutMs) override
    {
        ++calls;
        lastUrl = url;
        lastType = contentType;
        lastBody = body;
        lastTimeout = timeoutMs;
        return reply;
    }
    HttpReply reply;
    int calls = 0;
    QUrl lastUrl;
    QByteArray lastType, lastBody;
    int lastTimeout = 0;
};

class Delegate : public UploadDelegate {
public:
    void onUploadDone(Uploader &) override { outcome = "done"; }
    void onUploadError(Uploader &) override { outcome = "error"; }
    QString outcome;
};

} // namespace

class UploadTest : public QdfTest {
protected:
    void SetUp() override
    {
        QdfTest::SetUp();
        setUploadTransport(&fake);
        setEndProgramHook([this](int code) { ends << code; });
    }
    void TearDown() override
    {
        setUploadTransport(nullptr);
        setEndProgramHook(nullptr);
        QdfTest::TearDown();
    }
    FakeTransport fake;
    QList<int> ends;
};

TEST_F(UploadTest, TheRequestAndItsOutcomes)
{
    writeFile(QStringLiteral("t.csv"), "a\tb\n");
    Delegate d;
    const QUrl url = uploadUrl(QStringLiteral("127.0.0.1:8080"));
    EXPECT_EQ(url.toString(), QStringLiteral("http://127.0.0.1:8080/uploader.php"));
    struct Case {
        const char *reply;
        bool transportOk;
        bool succeeded;
        const char *alert;
    };
    const Case cases[] = {
        {"YES OK", true, true, nullptr},
        {"yes", true, false, "error | no success"},
        {"", true, false, "error | no success"},
        {"", false, false, "error | connection failed"},
    };
    for (const Case &c : cases) {
        p.alerts.clear();
        fake.reply = HttpReply{c.transportOk, QByteArray(c.reply)};
        Uploader u(url, home.filePath(QStringLiteral("t.csv")), QStringLiteral("t.csv"), d);
        EXPECT_EQ(u.uploadDidSucceed, c.succeeded) << c.reply;
        EXPECT_EQ(alertTexts(), c.alert ? QStringList{QString::fromLatin1(c.alert)} : QStringList()) << c.reply;
        EXPECT_TRUE(d.outcome.isEmpty()) << "a request that was sent is not reported";
    }
    EXPECT_EQ(fake.lastType, QByteArray("multipart/form-data; boundary=0xKhTmLbOuNdArY"));
    EXPECT_EQ(fake.lastTimeout, 5000);
    EXPECT_EQ(fake.lastBody, QByteArray("--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"uploaded\"; "
                                        "filename=\"t.csv\"\r\n\r\na\tb\n\r\n--0xKhTmLbOuNdArY--\r\n"));
    EXPECT_TRUE(ends.isEmpty());

    // Decided before a request: an empty file succeeds, a missing file or a server text that names no
    // server fails; none of them reaches the transport.
    const int sent = fake.calls;
    writeFile(QStringLiteral("empty.csv"), "");
    Uploader(url, home.filePath(QStringLiteral("empty.csv")), QStringLiteral("empty.csv"), d);
    EXPECT_EQ(d.outcome, QStringLiteral("done"));
    Uploader(url, home.filePath(QStringLiteral("missing.csv")), QStringLiteral("missing.csv"), d);
    EXPECT_EQ(d.outcome, QStringLiteral("error"));
    d.outcome.clear();
    for (const char *server : {"", "http://host", "host/x", "user@host", "host:port", "a b", "host?x=1"}) {
        EXPECT_FALSE(uploadUrl(QString::fromLatin1(server)).isValid()) << server;
        Uploader(uploadUrl(QString::fromLatin1(server)), home.filePath(QStringLiteral("t.csv")), QStringLiteral("t.csv"), d);
        EXPECT_EQ(d.outcome, QStringLiteral("error")) << server;
    }
    EXPECT_EQ(fake.calls, sent);
}

// The runner's upload step: the table renamed after the ids of its first data line and the runner's
// clock; ids named as every file of a participant is (letters and digits of any script, '-', '_' and a
// '.' not leading kept, every other character escaped); the early outcomes shown and the program ended.
TEST_F(UploadTest, TheRunnersStepRenamesTheTable)
{
    ScriptedPages pages;
    ScriptedHost host(QDateTime(QDate(2024, 4, 3), QTime(9, 5, 7)), home.path(), 1);
    QDFExecute runner(host, pages);
    homepath = home.path();
    const QDateTime at(QDate(2024, 4, 3), QTime(9, 5, 8));
    fake.reply = HttpReply{true, "YES"};
    struct Case {
        const char *what;
        QByteArray table;
        const char *therapist; // the runner's, or none
        QString file;
    };
    const Case cases[] = {
        {"ids from the table", "START\tTIME\tDATE\tP07\tT2\tx\nUSER\t1\t2\tP07\tT2\tENDINP\n", nullptr,
         QStringLiteral("Output_eva_P07_T2_20240403090508.csv")},
        {"ids made safe", "h\nUSER\t1\t2\t../P 7\t\xc3\xa4/\tENDINP\n", nullptr,
         QStringLiteral("Output_eva_%2E.%2FP%207_\u00e4%2F_20240403090508.csv")},
        {"the runner's ids", "h\nUSER\t1\t2\tENDINP\n", nullptr, QStringLiteral("Output_eva_default_none_20240403090508.csv")},
        {"the runner's therapist", "h\nUSER\t1\t2\tENDINP\n", "Dr.X", QStringLiteral("Output_eva_default_Dr.X_20240403090508.csv")},
        // A run that timed out on its first page: the first answer columns are there, empty.
        {"empty first answers", "h\nTIMOUT\t1\t2\t\t\t\tTIMOUT\n", nullptr, QStringLiteral("Output_eva___20240403090508.csv")},
        {"no data line", "START\tTIME\tDATE\tENDCODE\n", nullptr,
         QStringLiteral("Output_eva_error_user_error_therapist_20240403090508.csv")},
    };
    for (const Case &c : cases) {
        QDir(home.path()).removeRecursively();
        QDir().mkpath(home.path());
        runner.user_ther_str = c.therapist ? QString::fromLatin1(c.therapist) : QString();
        writeFile(QStringLiteral("output_default.txt"), c.table);
        uploadResults(runner, QStringLiteral("127.0.0.1"), at);
        EXPECT_TRUE(QFile::exists(home.filePath(c.file))) << c.what << ": " << QDir(home.path()).entryList().join(u' ').toStdString();
        EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("output_default.txt")))) << c.what;
        EXPECT_TRUE(fake.lastBody.contains("filename=\"" + c.file.toUtf8() + "\"")) << c.what;
    }
    EXPECT_TRUE(ends.isEmpty());

    // No table at all: the rename fails, the file is not found, and the program ends after the alert.
    QDir(home.path()).removeRecursively();
    QDir().mkpath(home.path());
    p.alerts.clear();
    uploadResults(runner, QStringLiteral("127.0.0.1"), at);
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("post to server failed | ")});
    EXPECT_EQ(ends, QList<int>{0});
    // An empty table: success without a request, and the end.
    const int sent = fake.calls;
    writeFile(QStringLiteral("output_default.txt"), "");
    p.alerts.clear();
    uploadResults(runner, QStringLiteral("127.0.0.1"), at);
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("post succeeded | ")});
    EXPECT_EQ(ends, (QList<int>{0, 0}));
    EXPECT_EQ(fake.calls, sent);
}

// A questionnaire with POST run by qdfrun posts its table to a real web server on 127.0.0.1: the request,
// the renamed file and the alerts, and qdfrun ends with 0 whatever the server says.
TEST_F(FrontDoorTest, QdfrunPostsToAWebServer)
{
    const QString serverScript = testpaths::sourcePath(QStringLiteral("/tests/questionnaire/upload_server.py"));
    struct Case {
        const char *reply; // none: no server listens
        const char *alert;
    };
    const Case cases[] = {{"YES thanks", ""}, {"NO", "ALERT error | no success\n"}, {nullptr, "ALERT error | connection failed\n"}};
    for (const Case &c : cases) {
        QTemporaryDir dir, requests;
        ASSERT_TRUE(dir.isValid() && requests.isValid());
        QProcess server;
        QString port = QStringLiteral("1");
        if (c.reply) {
            server.start(QStringLiteral("/usr/bin/python3"), {serverScript, requests.path(), QString::fromLatin1(c.reply)});
            ASSERT_TRUE(server.waitForReadyRead(10000));
            port = QString::fromLatin1(server.readLine().trimmed());
        }
        const QString qdfPath = QDir(dir.path()).filePath(QStringLiteral("post.qdf"));
        writeBytes(qdfPath, "POST \"127.0.0.1:" + port.toUtf8() + "\"\nINPUT \"@pid@Participant?\" 0\n"
                            "INPUT \"@tid@Therapist?\" 0\nEND\n");
        const QString answers = QDir(dir.path()).filePath(QStringLiteral("post.answers"));
        writeBytes(answers, "P07\nT/2\n");
        const ProcessResult r = runProgram(QDFRUN, {QStringLiteral("--answers"), answers, QStringLiteral("--now"),
                                                    QStringLiteral("2024-04-03 09:05:07"), qdfPath},
                                           temp.path());
        server.closeWriteChannel();
        server.waitForFinished(10000);
        EXPECT_EQ(r.code, 0) << c.alert;
        EXPECT_EQ(r.err, QByteArray(c.alert));
        const QStringList csv = QDir(dir.path()).entryList({QStringLiteral("Output_eva_*.csv")});
        ASSERT_EQ(csv.size(), 1) << c.alert;
        // The fake clock after the closing text's second.
        EXPECT_EQ(csv.at(0), QStringLiteral("Output_eva_P07_T%2F2_20240403090508.csv"));
        EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("output_default.txt"))));
        if (!c.reply)
            continue;
        const QByteArray table = readBytes(QDir(dir.path()).filePath(csv.at(0)));
        EXPECT_EQ(table, QByteArray("START\tTIME\tDATE\tpid\ttid\tENDCODE\nUSER\t09:05:07\t03.04.24\tP07\tT/2\tENDINP\n"));
        const QString head = QString::fromUtf8(readBytes(requests.filePath(QStringLiteral("request-1.head"))));
        EXPECT_TRUE(head.startsWith(QStringLiteral("POST /uploader.php HTTP/1.1\n"))) << head.toStdString();
        EXPECT_TRUE(head.contains(QStringLiteral("Content-Type: multipart/form-data; boundary=0xKhTmLbOuNdArY\n")))
            << head.toStdString();
        EXPECT_EQ(readBytes(requests.filePath(QStringLiteral("request-1.body"))),
                  "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"uploaded\"; filename=\"" + csv.at(0).toUtf8() +
                      "\"\r\n\r\n" + table + "\r\n--0xKhTmLbOuNdArY--\r\n");
        EXPECT_FALSE(QFile::exists(requests.filePath(QStringLiteral("request-2.head")))) << "one request only";
    }
}

// A run that times out on its first page leaves its first answer columns empty: its table is posted as
// Output_eva___<time>.csv, neither id standing in for another.
TEST_F(FrontDoorTest, QdfrunPostsARunThatTimedOutOnItsFirstPage)
{
    QTemporaryDir dir, requests;
    ASSERT_TRUE(dir.isValid() && requests.isValid());
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"),
                 {testpaths::sourcePath(QStringLiteral("/tests/questionnaire/upload_server.py")), requests.path(), QStringLiteral("YES")});
    ASSERT_TRUE(server.waitForReadyRead(10000));
    const QString port = QString::fromLatin1(server.readLine().trimmed());
    const QString qdfPath = QDir(dir.path()).filePath(QStringLiteral("post.qdf"));
    writeBytes(qdfPath, "POST \"127.0.0.1:" + port.toUtf8() + "\"\nINPUT \"@pid@Participant?\" 0\n"
                        "INPUT \"@tid@Therapist?\" 0\nEND\n");
    const QString answers = QDir(dir.path()).filePath(QStringLiteral("post.answers"));
    writeBytes(answers, "TIMEOUT\n");
    const ProcessResult r = runProgram(QDFRUN, {QStringLiteral("--answers"), answers, QStringLiteral("--now"),
                                                QStringLiteral("2024-04-03 09:05:07"), qdfPath},
                                       temp.path());
    server.closeWriteChannel();
    server.waitForFinished(10000);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList csv = QDir(dir.path()).entryList({QStringLiteral("Output_eva_*.csv")});
    ASSERT_EQ(csv.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Output_eva___\\d{14}\\.csv$")).match(csv.at(0)).hasMatch())
        << csv.at(0).toStdString();
    EXPECT_EQ(readBytes(QDir(dir.path()).filePath(csv.at(0))),
              "START\tTIME\tDATE\tpid\ttid\tENDCODE\nUSER\t09:05:07\t03.04.24\t\t\tTIMOUT\n");
}

// PHP's own form parser on the receiving end: the file arrives whole under its name, and the answer YES
// shows nothing.
TEST_F(FrontDoorTest, PhpReceivesTheUploadedFile)
{
    if (QStandardPaths::findExecutable(QStringLiteral("php")).isEmpty())
        GTEST_SKIP() << "no php";
    QTemporaryDir dir, received;
    ASSERT_TRUE(dir.isValid() && received.isValid());
    const quint16 port = free_local_port();
    ASSERT_NE(port, 0);
    QProcess php;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("UPLOAD_DIR"), received.path());
    php.setProcessEnvironment(env);
    php.start(QStringLiteral("php"), {QStringLiteral("-S"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-t"),
                                      testpaths::sourcePath(QStringLiteral("/tests/questionnaire/php"))});
    ASSERT_TRUE(php.waitForStarted(10000));
    ASSERT_TRUE(local_port_answers(port)) << "php -S did not start";
    const QString qdfPath = QDir(dir.path()).filePath(QStringLiteral("post.qdf"));
    writeBytes(qdfPath, "POST \"127.0.0.1:" + QByteArray::number(port) +
                            "\"\nINPUT \"@pid@Participant?\" 0\nINPUT \"@tid@Therapist?\" 0\nEND\n");
    const QString answers = QDir(dir.path()).filePath(QStringLiteral("post.answers"));
    writeBytes(answers, "P07\nT2\n");
    const ProcessResult r = runProgram(QDFRUN, {QStringLiteral("--answers"), answers, QStringLiteral("--now"),
                                                QStringLiteral("2024-04-03 09:05:07"), qdfPath},
                                       temp.path());
    php.terminate();
    php.waitForFinished(5000);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, QByteArray());
    const QString name = QStringLiteral("Output_eva_P07_T2_20240403090508.csv");
    EXPECT_EQ(readBytes(QDir(received.path()).filePath(name)),
              QByteArray("START\tTIME\tDATE\tpid\ttid\tENDCODE\nUSER\t09:05:07\t03.04.24\tP07\tT2\tENDINP\n"));
    EXPECT_EQ(readBytes(QDir(dir.path()).filePath(name)), readBytes(QDir(received.path()).filePath(name)));
}

// qdfrun with a home whose name is not UTF-8 (a Latin-1 "é"), where a folder stands in the table's place:
// the refusal and the line on the results name the files in that home as the user knows it ("café"),
// never by the descriptor that reaches the folder.
TEST_F(FrontDoorTest, QdfrunNamesTheFilesOfAHomeWhoseNameIsNotUtf8AsTheUserKnowsIt)
{
    writeBytes(at(QStringLiteral("q.qdf")), "ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    writeBytes(at(QStringLiteral("q.answers")), "1\n");
    const ProcessResult r = runProgram(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("home=\"$1/caf$(printf '\\351')\" && mkdir -p \"$home/output_default.txt\" && "
                        "exec \"$0\" --home \"$home\" --answers \"$1/q.answers\" --now '2024-04-03 09:05:07' \"$1/q.qdf\""),
         QDFRUN, home.path()},
        temp.path());
    const QString out = QString::fromUtf8(r.out);
    const QString cafe = home.path() + QStringLiteral("/caf\u00E9/");
    EXPECT_TRUE(out.contains(QStringLiteral("cannot write %1output_default.txt: ").arg(cafe))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("the results of this run were written only to %1us_output.txt").arg(cafe)))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("/proc/self/fd"))) << out.toStdString();
    EXPECT_FALSE(QString::fromUtf8(r.err).contains(QStringLiteral("/proc/self/fd"))) << r.err.toStdString();
}

// Another program holds the workbook's lock while qdfrun's write of it waits, and meanwhile puts a new
// workbook at its name by a rename, or removes it, then lets go of the old file. The run's workbook goes
// to the file at the name (replaced, or, where the folder is of the sticky kind, removed: made anew by the
// rename), beside the run's table; in a folder the run may not write, a workbook that is gone cannot be
// made again: the run says so, and neither file holds this run. Never the table of one run beside the
// workbook of another, told as written.
TEST_F(FrontDoorTest, AWorkbookReplacedOrRemovedWhileItsWriteWaitsGetsTheRunOrIsTold)
{
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    const QByteArray source = "SAN ipod\nASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n";
    int n = 0;
    for (const bool sticky : {false, true}) {
        for (const bool removed : {false, true}) {
            SCOPED_TRACE(std::string(sticky ? "sticky folder, " : "folder of root, ") + (removed ? "removed" : "replaced"));
            const QString folder = at(QStringLiteral("moved%1").arg(n)), temp = at(QStringLiteral("movedtemp%1").arg(n));
            ++n;
            ASSERT_NO_FATAL_FAILURE(makeStationFolder(folder, temp, sticky, source));
            const QString table = folder + QStringLiteral("/output_default.txt"), book = folder + QStringLiteral("/output_default.xls");
            const std::unique_ptr<QProcess> first = startQdfrunAsNobody(folder, temp, "2024-04-03 09:05:07", "1\n");
            const ProcessResult earlier = finished(*first, 90000);
            ASSERT_EQ(earlier.code, 0) << earlier.out.toStdString() << earlier.err.toStdString();
            const QByteArray tableBefore = readBytes(table), bookBefore = readBytes(book);

            const int fd = hold_lock(book, F_WRLCK);
            ASSERT_GE(fd, 0);
            const std::unique_ptr<QProcess> run = startQdfrunAsNobody(folder, temp, "2024-04-03 10:00:00", "2\n");
            QByteArray err;
            QElapsedTimer waited;
            waited.start();
            while (!err.contains(waitingFor(book).toUtf8()) && run->state() == QProcess::Running && waited.elapsed() < 20000) {
                run->waitForReadyRead(100);
                err += run->readAllStandardError();
            }
            ASSERT_TRUE(err.contains(waitingFor(book).toUtf8())) << "the wait is not told: " << err.toStdString();
            if (removed) {
                ASSERT_TRUE(QFile::remove(book));
            } else {
                // The other program's workbook: the earlier run's, as a copy put in place.
                const QString fresh = book + QStringLiteral(".new");
                writeBytes(fresh, bookBefore);
                ASSERT_EQ(::chown(QFile::encodeName(fresh).constData(), sticky ? 0 : NOBODY, sticky ? 0 : NOBODY), 0);
                ASSERT_EQ(::chmod(QFile::encodeName(fresh).constData(), 0666), 0);
                ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(book).constData()), 0);
            }
            ::close(fd);
            const ProcessResult r = finished(*run, 60000);
            const QByteArray tableAfter = readBytes(table);
            if (removed && !sticky) {
                EXPECT_TRUE((r.out + r.err).contains("another program removed the file while this write waited for it"))
                    << r.out.toStdString() << r.err.toStdString();
                EXPECT_EQ(tableAfter, tableBefore) << "the table holds this run, and no workbook does";
                EXPECT_FALSE(QFileInfo::exists(book));
            } else {
                EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
                EXPECT_EQ(tableAfter, "START\tTIME\tDATE\tQ1\tENDCODE\nUSER\t10:00:00\t03.04.24\tno\tENDINP\n");
                EXPECT_EQ(xlrdDump(book), tableAsDump(tableAfter)) << "the workbook at the name is not this run's";
            }
        }
    }
}

// qdfrun stopped (SIGTERM, SIGINT) while the workbook's write waits for another program's lock of it, at the
// end of a run whose table is not locked: the table and the workbook still hold the same run, the earlier
// one byte for byte (neither is put in place before both locks are taken), no work file of either is left
// beside them, and standard error named the workbook it waited for. Both files another user's, in a folder the run may not write (written in place,
// under the lock such writes honour), or in a folder everyone may write (of the sticky kind), where the
// table is a file of the run's own (replaced by the rename) and the workbook another user's (written over
// in place after all).
TEST_F(FrontDoorTest, QdfrunStoppedWhileTheWorkbookWaitsLeavesTheTableAndWorkbookOfOneRun)
{
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    const QByteArray source = "SAN ipod\nASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n";
    int n = 0;
    for (const bool sticky : {false, true}) {
        for (const int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(sticky ? "sticky folder, " : "folder of root, ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
            const QString folder = at(QStringLiteral("stopped%1").arg(n)), temp = at(QStringLiteral("stoppedtemp%1").arg(n));
            ++n;
            ASSERT_NO_FATAL_FAILURE(makeStationFolder(folder, temp, sticky, source));
            const QString table = folder + QStringLiteral("/output_default.txt"), book = folder + QStringLiteral("/output_default.xls");
            const std::unique_ptr<QProcess> first = startQdfrunAsNobody(folder, temp, "2024-04-03 09:05:07", "1\n");
            const ProcessResult earlier = finished(*first, 90000);
            ASSERT_EQ(earlier.code, 0) << earlier.out.toStdString() << earlier.err.toStdString();
            const QByteArray tableBefore = readBytes(table), bookBefore = readBytes(book);
            ASSERT_EQ(tableBefore, "START\tTIME\tDATE\tQ1\tENDCODE\nUSER\t09:05:07\t03.04.24\tyes\tENDINP\n");
            ASSERT_EQ(xlrdDump(book), tableAsDump(tableBefore));

            const int fd = hold_lock(book, F_WRLCK);
            ASSERT_GE(fd, 0);
            const std::unique_ptr<QProcess> run = startQdfrunAsNobody(folder, temp, "2024-04-03 10:00:00", "2\n");
            QByteArray err;
            QElapsedTimer waited;
            waited.start();
            while (!err.contains(waitingFor(book).toUtf8()) && run->state() == QProcess::Running && waited.elapsed() < 20000) {
                run->waitForReadyRead(100);
                err += run->readAllStandardError();
            }
            EXPECT_TRUE(err.contains(waitingFor(book).toUtf8())) << "the wait is not told: " << err.toStdString();
            EXPECT_EQ(readBytes(table), tableBefore) << "the table was put in place before the workbook's lock was taken";
            ::kill(pid_t(run->processId()), signal);
            EXPECT_NE(finished(*run, 30000).code, 0) << "the run was not stopped";
            ::close(fd);
            EXPECT_EQ(readBytes(table), tableBefore) << "the table of this run beside the workbook of the earlier one";
            EXPECT_EQ(readBytes(book), bookBefore);
            EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden), QStringList())
                << "work files left in the results folder";
        }
    }
}

namespace {

// qdfrun started on home/q.qdf with the answer, its temporary folder temp; not waited for.
std::unique_ptr<QProcess> startQdfrun(const QString &home, const QString &temp, const char *now, const QByteArray &answer)
{
    writeBytes(home + QStringLiteral("/q.answers"), answer);
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp);
    p->setProcessEnvironment(env);
    p->start(QDFRUN, {QStringLiteral("--answers"), home + QStringLiteral("/q.answers"), QStringLiteral("--now"),
                      QString::fromLatin1(now), home + QStringLiteral("/q.qdf")});
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
}

// Reads the run's standard error into err until it holds text; false when the run ended first, or after
// a minute.
bool awaitError(QProcess &run, QByteArray &err, const QString &text)
{
    QElapsedTimer clock;
    clock.start();
    while (!err.contains(text.toUtf8()) && run.state() == QProcess::Running && clock.elapsed() < 60000) {
        run.waitForReadyRead(100);
        err += run.readAllStandardError();
    }
    return err.contains(text.toUtf8());
}

} // namespace

// The raw answer record coutput.txt (emptied as the run starts, written at every answer) and the
// participant's archive (a line appended as the run ends) are written where they are, under the lock such
// writes take: another program's lock of either keeps qdfrun waiting, told on standard error, the file
// untouched all the while. Let go, the run writes and ends well; held past the wait, the file stays as it
// was and the run tells it with its reason and ends with status 2, the answers' copy written all the same.
TEST_F(FrontDoorTest, QdfrunWaitsForAnotherProgramsLockOfTheRecordAndTheArchive)
{
    const QByteArray source = "ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n";
    const QByteArray earlierRecord = "the record of an earlier run\n", earlierArchive = "an earlier line of the archive\n";
    struct Case {
        const char *what;
        bool archive; // the archive is held, else the record
        bool letGo;
        QString home, temp, held;
        int fd = -1;
        std::unique_ptr<QProcess> run;
        QByteArray err;
    };
    Case cases[] = {
        {"the record, let go", false, true, {}, {}, {}, -1, nullptr, {}},
        {"the archive, let go", true, true, {}, {}, {}, -1, nullptr, {}},
        {"the record, held", false, false, {}, {}, {}, -1, nullptr, {}},
        {"the archive, held", true, false, {}, {}, {}, -1, nullptr, {}},
    };
    int n = 0;
    for (Case &c : cases) {
        c.home = at(QStringLiteral("home%1").arg(n));
        c.temp = at(QStringLiteral("temp%1").arg(n));
        ++n;
        ASSERT_TRUE(QDir().mkpath(c.home) && QDir().mkpath(c.temp));
        writeBytes(c.home + QStringLiteral("/q.qdf"), source);
        writeBytes(c.temp + QStringLiteral("/coutput.txt"), earlierRecord);
        writeBytes(c.home + QStringLiteral("/rarchive_default.txt"), earlierArchive);
        c.held = c.archive ? c.home + QStringLiteral("/rarchive_default.txt") : c.temp + QStringLiteral("/coutput.txt");
        c.fd = hold_lock(c.held, F_WRLCK);
        c.run = startQdfrun(c.home, c.temp, "2024-04-03 09:05:07", "2\n");
    }
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(awaitError(*c.run, c.err, waitingFor(c.held))) << "the wait is not told: " << c.err.toStdString();
        EXPECT_EQ(readBytes(c.held), c.archive ? earlierArchive : earlierRecord) << "written while another program held it";
        if (c.letGo)
            ::close(std::exchange(c.fd, -1));
    }
    const QByteArray line = "01\t09\t05\t07\t03\t04\t18\tf6\t";
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = finished(*c.run, 90000);
        if (c.fd >= 0)
            ::close(c.fd);
        const QByteArray record = readBytes(c.temp + QStringLiteral("/coutput.txt")),
                         archive = readBytes(c.home + QStringLiteral("/rarchive_default.txt")),
                         copy = readBytes(c.home + QStringLiteral("/routput_default.txt"));
        EXPECT_TRUE(copy.startsWith(line) && copy.endsWith("\tff\t\n")) << copy.toStdString();
        if (c.letGo) {
            EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
            EXPECT_EQ(c.err + r.err, waitingFor(c.held).toUtf8()) << "only the wait is told";
            EXPECT_EQ(record, copy);
            EXPECT_EQ(archive, earlierArchive + copy);
            continue;
        }
        EXPECT_EQ(r.code, 2) << r.out.toStdString() << r.err.toStdString();
        const QByteArray told = "cannot write " + c.held.toUtf8() +
                                ": another program is writing the file in place (it holds a writer's lock of the file) "
                                "and has not finished within 20 seconds; this write has changed nothing";
        EXPECT_TRUE(r.out.contains(told + "\n")) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(told)) << r.err.toStdString();
        EXPECT_EQ(record, c.archive ? copy : earlierRecord);
        EXPECT_EQ(archive, c.archive ? earlierArchive : earlierArchive + copy);
    }
}

// Two runs end at once and append to the same participant's archive, one of them under a size limit its
// line does not fit (the file size limit for files, as a full disk): the run that does not fit cuts back
// its own bytes alone and tells it, and the other run's line stays in the archive, after the earlier ones.
// Both wait for another program's lock of the archive first, so that they append together once it goes.
TEST_F(FrontDoorTest, ARunWhoseLineDoesNotFitLeavesTheLineAnotherRunAppended)
{
    const QByteArray source = "ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n";
    writeBytes(at(QStringLiteral("q.qdf")), source);
    const QString archive = at(QStringLiteral("rarchive_default.txt"));
    const QByteArray earlier = QByteArray(4095, 'e') + '\n';
    writeBytes(archive, earlier);
    const int fd = hold_lock(archive, F_WRLCK);
    QTemporaryDir fitsTemp, tooLargeTemp;
    ASSERT_TRUE(fitsTemp.isValid() && tooLargeTemp.isValid());
    std::unique_ptr<QProcess> tooLarge;
    {
        // Room for this run's small files, not for its line behind the archive's earlier ones.
        FileSizeLimit limit(uint64_t(earlier.size()) + 8);
        ASSERT_TRUE(limit.ok());
        tooLarge = startQdfrun(home.path(), tooLargeTemp.path(), "2024-04-03 10:00:00", "1\n");
    }
    std::unique_ptr<QProcess> fits = startQdfrun(home.path(), fitsTemp.path(), "2024-04-03 11:00:00", "1\n");
    QByteArray tooLargeErr, fitsErr;
    EXPECT_TRUE(awaitError(*tooLarge, tooLargeErr, waitingFor(archive))) << tooLargeErr.toStdString();
    EXPECT_TRUE(awaitError(*fits, fitsErr, waitingFor(archive))) << fitsErr.toStdString();
    EXPECT_EQ(readBytes(archive), earlier);
    ::close(fd);
    const ProcessResult a = finished(*tooLarge, 90000), b = finished(*fits, 90000);
    EXPECT_EQ(a.code, 2) << a.out.toStdString() << a.err.toStdString();
    EXPECT_TRUE(a.out.contains("cannot write " + archive.toUtf8() + ": " + QByteArray(std::strerror(EFBIG)) + "\n"))
        << a.out.toStdString();
    EXPECT_EQ(b.code, 0) << b.out.toStdString() << b.err.toStdString();
    const QByteArray now = readBytes(archive);
    ASSERT_TRUE(now.startsWith(earlier)) << now.size();
    EXPECT_TRUE(now.mid(earlier.size()).startsWith("01\t0b\t00\t00\t03\t04\t18\tf6\t")) << now.mid(earlier.size()).toStdString();
    EXPECT_TRUE(now.endsWith("\tff\t\n"));
    EXPECT_EQ(now.count('\n'), 2) << "the earlier lines and the run that fitted, nothing of the other";
}
