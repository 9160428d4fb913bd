#include "shell/questionnaire_hook.h"

#include "questionnaire/ParseUTF8.h"
#include "questionnaire/QDFExecute.h"
#include "questionnaire/window/HandheldWindow.h"

WorkbenchQuestionnaire::WorkbenchQuestionnaire() = default;

WorkbenchQuestionnaire::~WorkbenchQuestionnaire()
{
    current.reset(); // before the window it answers to
}

int32_t WorkbenchQuestionnaire::ParsQDF(const QString &source, const QString &homepath)
{
    const int32_t r = qdf::ParseUTF8::ParsQDF(source, homepath);
    tlines = qdf::tlines;
    return r;
}

void WorkbenchQuestionnaire::runqdf(const QString &fileurl)
{
    current.reset();
    if (!window)
        window = std::make_unique<qdf::HandheldWindow>();
    current = std::make_unique<qdf::QDFExecute>(host, *window);
    current->runqdf(fileurl);
}
