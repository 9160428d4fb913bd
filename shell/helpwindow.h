// The help window of the HELP statement (SHelp): a text written in the script ("!" and the text) or a
// file (rich text, rich text with attachments, plain text), shown modally until the user closes it.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QTextBrowser;

class SHelp : public QDialog {
    Q_OBJECT
public:
    SHelp();
    void awakeFromNib();

    QString path;           // a file path, or "!" and the text to show
    int16_t xp = 0, yp = 0; // top-left corner on the screen
    int16_t xs = 0, ys = 0; // size; xs 0 keeps the layout's frame
    int16_t fsiz = 0;       // font size; 0 keeps the layout's font
    QTextBrowser *tv = nullptr;

protected:
    // `windowShouldClose:`: closing the window ends the modal run.
    void closeEvent(QCloseEvent *event) override;
};

// Fills a text view from a help source: "!" and a text, an .rtf/.rtfd file with its formatting, a .txt
// file in any of the usual encodings; any other extension (and a file that cannot be read) leaves it as
// it was.
void loadHelpText(QTextBrowser &view, const QString &path);
