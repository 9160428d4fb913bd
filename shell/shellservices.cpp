#include "shell/shellservices.h"

#include "platform/Platform.h"

#include <QDir>

uint16_t tlines = 0;

namespace {

// Until the recorder interface lands: the serial ports are listed from /dev, everything that needs the
// port layer says that it is not there yet.
class StandInRecorder : public RecorderServices {
public:
    QStringList refreshSerialList() override
    {
        QStringList names;
        const QDir dev(QStringLiteral("/dev"));
        for (const QString &pattern : {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")}) {
            const QStringList found = dev.entryList({pattern}, QDir::System | QDir::Files, QDir::Name);
            for (const QString &n : found)
                names << dev.filePath(n);
        }
        return names;
    }
    bool port1Open() override { return false; }
    void reopenPort1(const QString &, uint16_t) override {}
    void setBaud1(uint16_t) override {}
    void checkDevice() override { notYet(QStringLiteral("The recorder link is not available yet.")); }
    void editDefinitionFile() override { notYet(QStringLiteral("The definition editor is not available yet.")); }
    void openServiceConsole() override { notYet(QStringLiteral("The service console is not available yet.")); }
    void compileSpil(const QUrl &, const QString &) override
    {
        notYet(QStringLiteral("The SPIL compiler is not available yet."));
    }

private:
    static void notYet(const QString &text) { platform::current().alert(QStringLiteral("Kolvenrast"), text); }
};

class StandInQuestionnaire : public QuestionnaireServices {
public:
    int32_t ParsQDF(const QString &, const QString &) override
    {
        tlines = 0;
        return 1;
    }
    void runqdf(const QString &) override {}
    bool available() const override { return false; }
};

StandInRecorder standInRecorder;
StandInQuestionnaire standInQuestionnaire;
RecorderServices *recorderImpl = nullptr;
QuestionnaireServices *questionnaireImpl = nullptr;

} // namespace

namespace shellservices {

RecorderServices &recorder()
{
    return recorderImpl ? *recorderImpl : standInRecorder;
}

QuestionnaireServices &questionnaire()
{
    return questionnaireImpl ? *questionnaireImpl : standInQuestionnaire;
}

void installRecorder(RecorderServices *r)
{
    recorderImpl = r;
}

void installQuestionnaire(QuestionnaireServices *q)
{
    questionnaireImpl = q;
}

} // namespace shellservices
