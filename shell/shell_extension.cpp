#include "shell/shell_extension.h"

#include "engine/extension.h"
#include "shell/runstarter.h"

namespace {

// FNAM: the running script's name is its document's `filename`; a run without a document has none.
void item_document_name(TCL_EXECUTE &ex, PC_P &, QString &out)
{
    if (auto *host = dynamic_cast<ScriptHost *>(ex.doc))
        out += host->filename;
}

} // namespace

void register_shell_extension()
{
    EngineExtension e;
    e.name = "shell";
    e.strings = [](StringItemTable &t) { t[I_GFNAM_A] = item_document_name; };
    register_extension(e);
}
