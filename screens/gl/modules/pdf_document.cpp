// The module of the PDF views: QPdfDocument.
#include "screens/gl/pdf_module.h"

#include "platform/module_entry.h"

#include <QPdfDocument>
#include <QString>

namespace {

// Opens a PDF by loading it into a fresh wrapper around QPdfDocument and handing ownership to the
// caller, whose page count, page size and render calls then go straight to Qt.
class PdfDocument final : public pdf_module::Document {
public:
    int pageCount() const override { return pdf.pageCount(); }
    QSizeF pagePointSize(int index) const override { return pdf.pagePointSize(index); }
    QImage render(int index, QSize size) override { return pdf.render(index, size); }

    QPdfDocument pdf;
};

class Reader final : public pdf_module::Reader {
public:
    std::unique_ptr<pdf_module::Document> open(const QString &path) override
    {
        auto d = std::make_unique<PdfDocument>();
        // A failed load destroys the wrapper on return, so callers get no half-opened document.
        if (d->pdf.load(path) != QPdfDocument::Error::None)
            return nullptr;
        return d;
    }
};

Reader reader;

} // namespace

KOLV_MODULE_ENTRY(pdf, pdf_module::Reader, reader)
