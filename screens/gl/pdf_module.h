// The PDF module (libkolv_pdf.so, screens/gl/modules/): reading and rendering PDF files (Qt Pdf), loaded
// when a PDF view first opens a file.
#pragma once

#include <QImage>
#include <QSizeF>

#include <memory>

class QString;

namespace pdf_module {

// One open PDF file.
class Document {
public:
    virtual ~Document() = default;
    virtual int pageCount() const = 0;
    // Page index (0-based) in points.
    virtual QSizeF pagePointSize(int index) const = 0;
    // Page index rendered at size pixels.
    virtual QImage render(int index, QSize size) = 0;
};

class Reader {
public:
    // The file as a document; nullptr when it is no readable PDF.
    virtual std::unique_ptr<Document> open(const QString &path) = 0;

protected:
    ~Reader() = default;
};

} // namespace pdf_module
