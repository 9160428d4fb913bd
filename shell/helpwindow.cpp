/*
 * Shows a help text in a modal dialog: the constructor builds an empty text view, and awakeFromNib
 * then fills, places and sizes it from the public fields, which must therefore be set before that
 * call.
 */
#include "shell/helpwindow.h"

#include "engine/script_file.h"
#include "engine/textcodec.h"
#include "shell/modal.h"
#include "shell/rtfimport.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

void loadHelpText(QTextBrowser &view, const QString &path)
{
    // The mark is tested before the extension, so "!notes.txt" shows the words "notes.txt" and
    // opens no file.
    if (path.startsWith(u'!')) {
        view.setPlainText(path.mid(1));
        return;
    }
    const QFileInfo info(path);
    const QString ext = info.suffix().toLower();
    if (ext == QLatin1String("rtf") || ext == QLatin1String("rtfd")) {
        // Script-named files are read by the one rule: regular files of a bounded size only.
        if (auto bytes = read_script_file(info.isDir() ? QDir(path).filePath(QStringLiteral("TXT.rtf")) : path))
            rtf::importInto(*bytes, *view.document());
    } else if (ext == QLatin1String("txt")) {
        if (auto text = textcodec::readScriptFile(path, textcodec::Chain::Document))
            view.setPlainText(textcodec::normaliseLineEnds(*text));
    }
}

SHelp::SHelp()
{
    setObjectName(QStringLiteral("shelp"));
    setWindowTitle(QStringLiteral("Help"));
    tv = new QTextBrowser(this);
    tv->setOpenExternalLinks(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tv);
    resize(520, 420);
}

void SHelp::awakeFromNib()
{
    loadHelpText(*tv, path);
    // A zero xs also leaves xp, yp and ys unused; otherwise each side is at least 1, so xs 300
    // with ys -5 asks for 300 by 1.
    if (xs != 0) {
        resize(std::max<int>(xs, 1), std::max<int>(ys, 1));
        modal::placeTopLeft(*this, xp, yp);
    } else {
        modal::placeCentred(*this);
    }
    if (fsiz != 0) {
        QFont f = tv->font();
        f.setPointSize(std::max<int>(fsiz, 1));
        tv->setFont(f);
        tv->document()->setDefaultFont(f);
    }
}

void SHelp::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Ends the run with END_CODE; QDialog's own handler, not called here, would reject the dialog
    // instead.
    done(modal::END_CODE);
}
