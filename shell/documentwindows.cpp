// Picture and PDF document windows.
#include "shell/documentwindows.h"

#include "engine/whole_file.h"
#include "platform/Platform.h"
#include "screens/gl/document_views.h"
#include "shell/printlayout.h"
#include "shell/runstarter.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>

namespace {

// The File menu's Print item: the printer dialog, then the document on the chosen printer. A picture
// document starts from the documents' print defaults; a PDF prints its pages on the printer's own page.
void add_print_action(QMainWindow *w, QMenu *file, bool documentDefaults)
{
    // The window is both captured and the receiver of the action, so the connection ends when the
    // window is destroyed and the pointer is not used through it afterwards.
    file->addAction(QStringLiteral("Print…"), QKeySequence::Print, w, [w, documentDefaults] {
        // The dialogs are modal: a script running meanwhile (whose picture this may be) would wait.
        if (RunStarter::refuseWhileRunning())
            return;
        // The printer is a local of one click: what the user picks in the dialog holds for this
        // print and is forgotten after it.
        QPrinter printer(QPrinter::HighResolution);
        // The defaults must be set before the dialog opens, so that it starts from them and the
        // user's own choices there come last.
        if (documentDefaults)
            printer.setPageLayout(print_defaults(printer.pageLayout()));
        QPrintDialog dialog(&printer, w);
        if (dialog.exec() == QDialog::Accepted)
            print_document(w, printer);
    });
}

// A PDF view that follows the width of its scroll area, keeping the pages' proportions.
class PdfWidthFollower : public QObject {
public:
    // The scroll area is the parent and deletes the follower, which is why open_pdf can create one
    // without keeping the pointer.
    PdfWidthFollower(QScrollArea *area, PDFImageView *view) : QObject(area), viewport(area->viewport()), view(view)
    {
        viewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the width is imposed; the height passed is the one the view has now. The QPointers
        // turn null when their widget is destroyed, so a late event while the scroll area is being
        // torn down finds nothing to resize.
        if (event->type() == QEvent::Resize && viewport && watched == viewport.data() && view)
            view->setFrameSize(viewport->width(), view->height());
        // The event is passed on, not consumed: the viewport still has to handle its own resize.
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> viewport;
    QPointer<PDFImageView> view;
};

} // namespace

// The fallback matters because an empty sequence would leave the Save As item without a key.
QKeySequence save_as_key()
{
    const QKeySequence standard(QKeySequence::SaveAs);
    return standard.isEmpty() ? QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S) : standard;
}

// The test is for an absolute path, so a relative name that holds a folder is also placed under
// the home folder: "plots/a.jpg" becomes plots/a.jpg in the home folder, while a name that starts
// at the root comes back unchanged.
QString save_dialog_start(const QString &fileName)
{
    if (QFileInfo(fileName).isAbsolute())
        return fileName;
    return QDir::home().filePath(fileName);
}

// The file name is copied into the action and serves as the proposal each time the dialog opens;
// saving under another name does not change it.
void picture_document_menu(QMainWindow *w, const QString &fileName)
{
    QMenu *file = w->menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Save As…"), save_as_key(), w, [w, fileName] {
        if (RunStarter::refuseWhileRunning())
            return;
        const QString to = QFileDialog::getSaveFileName(w, QStringLiteral("Save As"), save_dialog_start(fileName),
                                                        QStringLiteral("jpg file (*.jpg)"));
        // The picture documents' save tells its failure as the text documents' save does, with the
        // system's words for it.
        QString reason;
        // Cancel gives an empty path and ends here without a message. The reason stays empty when
        // the window holds no picture or the encoding fails, and the alert then ends with the
        // path.
        if (!to.isEmpty() && !save_picture_document(w, to, &reason)) {
            QString text = QStringLiteral("The document could not be saved: ") + to;
            if (!reason.isEmpty())
                text += QStringLiteral(": ") + reason;
            platform::current().alert(QStringLiteral("Kolvenrast"), text);
        }
    });
    add_print_action(w, file, true);
    file->addAction(QStringLiteral("Close"), QKeySequence::Close, w, &QWidget::close);
}

namespace {

// The picture is read before any window exists, so a file that cannot be decoded returns null with
// nothing to undo. The window deletes itself on close, so a caller must not rely on the pointer
// after that.
QWidget *open_picture(const QString &path)
{
    QImageReader reader(path);
    // The pixels are taken as stored: a rotation noted in the file's metadata is not applied.
    reader.setAutoTransform(false);
    const QImage img = reader.read();
    if (img.isNull())
        return nullptr;
    auto *w = new QMainWindow;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setObjectName(QStringLiteral("PicDocument"));
    w->setWindowTitle(QFileInfo(path).fileName());
    auto *view = new PicView;
    view->img = img;
    w->setCentralWidget(view);
    picture_document_menu(w, QString());
    view->setMinimumSize(1, 1);
    // The menu bar's height is added so that the view itself gets the picture's size: 640 by 480
    // with a menu bar of 22 makes a window of 640 by 502.
    w->resize(img.width(), img.height() + w->menuBar()->sizeHint().height());
    w->show();
    return w;
}

QWidget *open_pdf(const QString &path)
{
    // The view has no parent until the scroll area takes it, so the unique_ptr frees it when the
    // file yields no page.
    auto pdf = std::make_unique<PDFImageView>();
    pdf->loadFromPath(path);
    if (pdf->pageCount() < 1)
        return nullptr;
    auto *w = new QMainWindow;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setObjectName(QStringLiteral("PdfDocument"));
    w->setWindowTitle(QFileInfo(path).fileName());
    auto *area = new DraggableScrollView;
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // From here the scroll area owns the view; releasing it first keeps it from being deleted
    // twice.
    PDFImageView *view = pdf.release();
    area->setWidget(view);
    // Installed before the window is shown, so the first layout already fits the pages to the
    // viewport.
    new PdfWidthFollower(area, view);
    w->setCentralWidget(area);
    QMenu *file = w->menuBar()->addMenu(QStringLiteral("&File"));
    add_print_action(w, file, false);
    file->addAction(QStringLiteral("Close"), QKeySequence::Close, w, &QWidget::close);
    const QSizeF page = view->pageSize();
    // The width leaves room for the permanent scroll bar beside the page. The page's part of the
    // height is capped at 900: a page 842 high is shown whole, one 1200 high starts at 900 and
    // scrolls.
    w->resize(int(page.width()) + area->verticalScrollBar()->sizeHint().width() + 4,
              std::min(int(page.height()), 900) + w->menuBar()->sizeHint().height());
    w->show();
    return w;
}

} // namespace

// Only the part after the last dot counts, in any case: "scan.v2.PDF" is accepted as pdf.
bool is_document_view_file(const QString &path)
{
    static const QStringList kinds = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("gif"), QStringLiteral("tif"),  QStringLiteral("tiff"),
                                      QStringLiteral("bmp"), QStringLiteral("pdf")};
    return kinds.contains(QFileInfo(path).suffix().toLower());
}

// Whatever is not a PDF by its extension goes to the picture reader, so a name that
// is_document_view_file would refuse is still tried and gives null if it does not decode.
QWidget *open_document_view(const QString &path)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
        return open_pdf(path);
    return open_picture(path);
}

bool save_picture_document(QWidget *window, const QString &path, QString *reason)
{
    auto *main = qobject_cast<QMainWindow *>(window);
    auto *view = main ? qobject_cast<PicView *>(main->centralWidget()) : nullptr;
    if (!view || view->img.isNull())
        return false;
    // The picture at its own size on white: JPEG has no transparency.
    QImage bitmap(view->img.size(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the fill is needed before a picture with
    // transparency is drawn over it.
    bitmap.fill(Qt::white);
    QPainter p(&bitmap);
    p.drawImage(0, 0, view->img);
    p.end();
    // Made in memory and put in place whole: a save that fails keeps the file at the name as it was.
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    // The encoding comes first and the && stops there when it fails, so the file is not touched
    // and the reason is left as it was.
    return bitmap.save(&out, "JPG") && replace_file_with(path, jpeg, reason);
}

// The kind of document is told from the central widget: a PicView is a picture, a scroll area
// around a PDFImageView is a PDF. A change to how the open functions nest their widgets has to be
// followed here and in save_picture_document.
int print_document(QWidget *window, QPagedPaintDevice &device)
{
    auto *main = qobject_cast<QMainWindow *>(window);
    if (!main)
        return 0;
    if (auto *picture = qobject_cast<PicView *>(main->centralWidget()))
        return print_picture(picture->img, device);
    if (auto *area = qobject_cast<QScrollArea *>(main->centralWidget()))
        if (auto *pdf = qobject_cast<PDFImageView *>(area->widget()))
            return pdf->printTo(device);
    return 0;
}
