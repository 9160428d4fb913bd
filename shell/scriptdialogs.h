// Plain stand-ins for the dialogs that scripts open (help window, subject data) until their own windows
// are built: modal, kept on a screen, and writing what the statements read back.
#pragma once

#include "engine/dialog_services.h"

class ScriptDialogServices : public StatementServices {
public:
    void showHelp(const QString &source, bool literal, int x, int y, int w, int h, int size) override;
    void runUserData(uint8_t config) override;
};
