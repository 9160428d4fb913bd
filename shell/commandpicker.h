// The command picker (selectcmd): lists the script commands of the manual, narrows the list to the
// syntaxes that contain the typed text, shows the highlighted command's description and hands the chosen
// syntax back to the editor.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>

class QComboBox;
class QLineEdit;
class QTextEdit;

namespace manual {

// The diamond that marks a command line of the manual.
constexpr char16_t DIAMOND = 0x25C6;
// Description lines a command takes at most.
constexpr int MAX_DESCRIPTION_LINES = 120;

// The commands of the manual's plain text, each as its syntax, "@" and its description: a line with a
// diamond starts a command (syntax after the first diamond, the description's start after the second),
// the following lines without one continue its description, up to MAX_DESCRIPTION_LINES.
QStringList entries(const QString &plainText);
// The manual in the program folder: "kolvenrast.rtf", or "kolvenrast_eng.rtf" with the language flag set.
QString manualPath(uint8_t languageFlag);

} // namespace manual

class selectcmd : public QDialog {
    Q_OBJECT
public:
    explicit selectcmd(const QString &selected = QString());
    // Return and Escape act as the buttons do.
    void accept() override { OKButton(); }
    void reject() override { CancelButton(); }

    // Reads the manual (manual::manualPath unless manualFile is set) and fills the list.
    void awakeFromNib();
    void checkselection();
    void popup_sel(int index);
    void OKButton();
    void CancelButton();

    QString incmd;
    QString manualFile;
    QLineEdit *incmds = nullptr;
    QLineEdit *cmds = nullptr;
    QTextEdit *label = nullptr;
    QComboBox *popup = nullptr;
    QStringList cmdsarray;
    QStringList labelsarray;
    int16_t xp = 0, yp = 0;
    int16_t result = 0;
};
