// The recording-file and definition statements through the compiler and the interpreter: which results
// of the recorder layer end the run, and with which error.
#include "engine/arrays.h"
#include "recorder/def_file.h"
#include "recorder/ports.h"
#include "recorder/topt_zd.h"
#include "shell/subsystems.h"
#include "tests/engine/compile_fixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

class FileStatements : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        install_subsystems();
        reset_ports();
        reset_recorder_state();
        ASSERT_TRUE(tmp.isValid());
    }
    void TearDown() override
    {
        reset_ports();
        reset_recorder_state();
        ScriptFixture::TearDown();
    }
    QString write(const char *name, const QByteArray &bytes)
    {
        const QString path = tmp.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Runs a script with %1 standing for the temporary folder; the run's error code.
    uint16_t errorOf(const QString &text)
    {
        run(text.arg(tmp.path()));
        return ex->rterror;
    }
    QTemporaryDir tmp;
};

const QByteArray DEF = "SA\rV: 0210-32-02\rR: $0300\rC01 ECG    mV   $01 $01 $02 $00 $05 $00 $0001 $0800 $0003 $0000\rSE\r";

TEST_F(FileStatements, ErrorsThatEndTheRun)
{
    write("a.def", DEF);
    write("text.wav", "not a wave file at all, just text of some length to read");
    const struct {
        const char *script;
        uint16_t error;
    } cases[] = {
        {"LOAD DEF \"%1/none.def\"\nEND\n", RT_FILE_ERROR},
        {"LOAD DEF \"%1/a.def\"\nEND\n", NO_RTERROR},
        {"SAVE DEF \"%1/b.def\"\nEND\n", RT_FILE_ERROR}, // no definition loaded
        {"LOAD DEF \"%1/a.def\"\nSAVE DEF \"%1/no/such/folder/b.def\"\nEND\n", RT_FILE_ERROR},
        {"LOAD DEF \"%1/a.def\"\nSAVE DEF \"%1/b.def\"\nEND\n", NO_RTERROR},
        {"SET ALEN a1, 2\nSET ALEN a2, 2\nWWAV \"%1/w.wav\", 1, 2\nEND\n", RT_ARRAY_ERROR}, // no WAV read yet
        {"RWAV \"%1/text.wav\", 1, 2\nEND\n", RT_ARRAY_ERROR},
        {"RWAV \"%1/none.wav\", 1, 2\nEND\n", RT_ARRAY_ERROR},
        {"RWAV \"%1/text.wav\", 0, 2\nEND\n", RT_ARRAY_ERROR},
        {"ZDD2EDF \"%1/none.zdd\", \"%1/x.edf\"\nEND\n", NO_RTERROR}, // the result is not examined
        {"CNT2ZDD \"%1/none.cnt\", \"%1/x.zdd\", 1\nEND\n", NO_RTERROR},
    };
    for (const auto &c : cases) {
        reset_recorder_state();
        EXPECT_EQ(errorOf(QString::fromLatin1(c.script)), c.error) << c.script;
    }
    EXPECT_TRUE(QFile::exists(tmp.filePath("b.def")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("w.wav")));
}

TEST_F(FileStatements, LoadDefFillsTheDefinition)
{
    write("a.def", DEF);
    const QString out = run(QStringLiteral("LOAD DEF \"%1/a.def\"\nPRINT CHNDEF[1], \"|\", ZDO_NM[1], \"|\", ZDO_NM[2], "
                                           "\"|\", CHNDEF[0]\nEND\n")
                                .arg(tmp.path()));
    EXPECT_EQ(ex->rterror, NO_RTERROR);
    EXPECT_EQ(out, QStringLiteral("01: ECG       : mV   :  Word :  10 Hz :  ON|ECG||error"));
    EXPECT_EQ(lastdef, tmp.filePath("a.def"));
    EXPECT_EQ(dfile, 1);
}

// LOAD DEF with bit 0 of its flags sends the definition to the recorder; while the recorder does not take
// it the user is asked again, and "Exit" ends the run with an input/output error.
TEST_F(FileStatements, LoadDefWithUploadAsksWhileTheRecorderDoesNotAnswer)
{
    write("a.def", DEF);
    headless.alertAnswers.enqueue(0); // "OK" once, then "Exit"
    headless.alertAnswers.enqueue(1);
    EXPECT_EQ(errorOf(QStringLiteral("LOAD DEF \"%1/a.def\", 1\nEND\n")), RT_IO_ERROR);
    int asked = 0;
    for (const auto &a : headless.alerts)
        if (a.title == QStringLiteral("Recoder does not respond") && a.text == QStringLiteral("Retry ?"))
            ++asked;
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(dfile, 1); // the definition itself was loaded
}

TEST_F(FileStatements, SaveDefTakesThePathRuleOfLoadDef)
{
    write("a.def", DEF);
    run(QStringLiteral("DEFINE PATH \"%1\"\nLOAD DEF \"/a.def\"\nSAVE DEF \"/saved.def\"\nEND\n").arg(tmp.path()));
    EXPECT_EQ(ex->rterror, NO_RTERROR);
    EXPECT_TRUE(QFile::exists(tmp.filePath("saved.def")));
}

} // namespace
