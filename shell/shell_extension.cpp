#include "shell/shell_extension.h"

#include "engine/extension.h"
#include "platform/Platform.h"
#include "shell/runstarter.h"

namespace {

// FNAM: the running script's name is its document's `filename`; a run without a document has none.
void item_document_name(TCL_EXECUTE &ex, PC_P &, QString &out)
{
    if (auto *host = dynamic_cast<ScriptHost *>(ex.doc))
        out += host->filename;
}

// ASK "text": a question with two buttons; "title:yes:no" names them, a text of fewer parts is the title
// itself (colon included) with OK and Cancel. 1 for the first button, 0 for the second.
double fn_ask(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString s = ex.getstr(ic);
    if (ex.rterror)
        return 0;
    const QStringList parts = s.split(u':');
    const bool named = parts.size() >= 3;
    const int answer = platform::current().alert(named ? parts[0] : s, QString(),
                                                 {named ? parts[1] : QStringLiteral("OK"),
                                                  named ? parts[2] : QStringLiteral("Cancel")});
    return answer == 1 ? 0 : 1;
}

} // namespace

void register_shell_extension()
{
    EngineExtension e;
    e.name = "shell";
    e.strings = [](StringItemTable &t) { t[I_GFNAM_A] = item_document_name; };
    e.values = [](ValueHandlerTable &t) { t[I_ASK_A] = fn_ask; };
    register_extension(e);
}
