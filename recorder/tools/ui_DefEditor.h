// The definition editor's windows: the editor itself (a table over DefEditorModel), the definition
// options dialog and the channel sets dialog, and the CHSET statement that opens the latter from scripts.
#pragma once

#include <QString>

namespace rtools {

// What the editor needs of the shell: the default definition file and the preferences.
class DefEditorHost {
public:
    virtual ~DefEditorHost() = default;
    virtual QString defaultDefFile() const = 0;
    virtual void setDefaultDefFile(const QString &path) = 0;
    // `savecfg`.
    virtual void saveConfig() = 0;
};

// The Definition File Editor, run modally.
void runDefEditor(DefEditorHost &host);
// The preprocessing dialog for row `type` of prepros on a channel record of the definition (written back
// whole on OK; true then).
bool runPrepro(int xp, int yp, int type, int channelRow);
// The options dialog on the loaded definition (true after OK).
bool runDefOptions(int xp, int yp);
// The channel sets dialog; after OK a failed write is reported in an alert.
void runChannelSets(int xp, int yp, int channels, int type);
// Registers the CHSET statement (the workbench; it opens a window).
void register_chset_statement();

} // namespace rtools
