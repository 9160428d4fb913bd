// The workbench's picture and PDF document windows: a picture file opens in a window of the picture's
// size that shows it scaled to the window (and saves it as JPEG); a PDF file opens in a scrolling window
// that shows all its pages one under the other at the window's width.
#pragma once

#include <QKeySequence>
#include <QString>

class QMainWindow;
class QPagedPaintDevice;
class QWidget;

// Whether the file is one these windows show (by its extension: pictures and PDF).
bool is_document_view_file(const QString &path);
// Opens the window; none when the file cannot be read as what its extension says.
QWidget *open_document_view(const QString &path);
// The JPEG data of a picture document's picture (its own size, white where it is transparent); false
// when the window holds no picture or the file cannot be written (then reason, when given, holds the
// system's words for why, when there are any).
bool save_picture_document(QWidget *window, const QString &path, QString *reason = nullptr);
// Prints a picture or PDF document window's document on the device (the picture at its own size inside
// the device's margins, fitted to the printable width and centred; the PDF one page per printed page);
// the number of pages printed, 0 when the window holds no document.
int print_document(QWidget *window, QPagedPaintDevice &device);
// The key of Save As…: the platform's standard one, Ctrl+Shift+S where the platform names none (X11
// without a desktop's theme).
QKeySequence save_as_key();
// Where the save dialog starts for a file name: the name itself when it holds a folder, else the user's
// home folder (a new document's, never the program folder it was started from).
QString save_dialog_start(const QString &fileName);
// The File menu of a picture document window (Save As… as JPEG proposing fileName, Print…, Close); the
// script's picture windows get it through the screens.
void picture_document_menu(QMainWindow *window, const QString &fileName);
