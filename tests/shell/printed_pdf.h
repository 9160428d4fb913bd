// Reading printed PDF files back with poppler: the words with their boxes, the page size, and the check
// that a printed text came out whole and inside the margins.
#pragma once

#include "tests/support/FileOracle.h"

#include <QList>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The words of a PDF with their boxes in points, page by page (pdftotext -bbox).
struct PdfWord {
    int page;
    double xMin, yMin, xMax, yMax;
    QString text;
};
inline QList<PdfWord> pdfWords(const QString &path)
{
    const QString html =
        QString::fromUtf8(tool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")}));
    QList<PdfWord> words;
    int page = 0;
    static const QRegularExpression item(QStringLiteral("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" "
                                                        "xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (auto it = item.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        QString text = m.captured(5);
        text.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&apos;"), QLatin1String("'"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        words.append({page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                      m.captured(4).toDouble(), text});
    }
    return words;
}

// The page size of a PDF's first page in points (pdfinfo).
inline QSizeF pdfPageSize(const QString &path)
{
    const QString info = QString::fromUtf8(tool(QStringLiteral("pdfinfo"), {path}));
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)")).match(info);
    return size.hasMatch() ? QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble()) : QSizeF();
}

// Every character of a text printed into a PDF comes back from it, in order, and every word box lies
// inside the page's margins: nothing is cut at the right margin or lost at a page break.
inline void expectPrintedWholeInsideMargins(const QString &pdf, const QString &text, double margin)
{
    const QSizeF page = pdfPageSize(pdf);
    ASSERT_FALSE(page.isEmpty()) << pdf.toStdString();
    // In reading order: page by page, line by line, left to right (pdftotext itself would read the
    // columns of aligned comments one after the other).
    QList<PdfWord> words = pdfWords(pdf);
    std::stable_sort(words.begin(), words.end(), [](const PdfWord &a, const PdfWord &b) {
        if (a.page != b.page)
            return a.page < b.page;
        if (std::abs(a.yMax - b.yMax) > 1)
            return a.yMax < b.yMax;
        return a.xMin < b.xMin;
    });
    QString printed;
    for (const PdfWord &w : words) {
        printed += w.text;
        EXPECT_GE(w.xMin, margin - 1) << w.text.toStdString();
        EXPECT_GE(w.yMin, margin - 1) << w.text.toStdString();
        EXPECT_LE(w.xMax, page.width() - margin + 1) << w.text.toStdString() << " on page " << w.page;
        EXPECT_LE(w.yMax, page.height() - margin + 1) << w.text.toStdString() << " on page " << w.page;
    }
    QString expected = text;
    expected.remove(QRegularExpression(QStringLiteral("\\s")));
    // Where they part, with a little of each around it.
    qsizetype at = 0;
    while (at < printed.size() && at < expected.size() && printed[at] == expected[at])
        ++at;
    EXPECT_TRUE(at == printed.size() && at == expected.size())
        << "printed " << printed.size() << " characters, the text has " << expected.size() << "; they part at " << at
        << ": printed \"" << printed.mid(std::max<qsizetype>(0, at - 20), 60).toStdString() << "\", the text \""
        << expected.mid(std::max<qsizetype>(0, at - 20), 60).toStdString() << "\"";
}

