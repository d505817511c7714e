/*
 * Provides the poppler-qt6 extractor returned by makePdfTextExtractor. extract loads the bytes and
 * refuses a document that does not load or is locked. It then takes each page's full text, strips
 * the page's own trailing line ends, restores the reading order and joins the pages with one line
 * feed.
 */
#include "core_archive/pdf_text_engine.h"

#include <QStringList>

#include <poppler-qt6.h>

namespace velunor {

namespace {

class PopplerTextExtractor final : public PdfTextExtractor {
public:
    QString extract(const QByteArray &pdf) override
    {
        std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
        if (!document)
            throw PdfTextFailure(QStringLiteral("not a PDF document"));
        if (document->isLocked())
            throw PdfTextFailure(QStringLiteral("the PDF document is locked"));
        QStringList pages;
        // A single unreadable page fails the whole document instead of being skipped.
        for (int i = 0; i < document->numPages(); ++i) {
            std::unique_ptr<Poppler::Page> page = document->page(i);
            if (!page)
                throw PdfTextFailure(QStringLiteral("page %1 cannot be read").arg(i + 1));
            // A null QRectF asks Poppler for the text of the whole page.
            QString text = page->text(QRectF());
            // Poppler ends a page's last line with a line end of its own
            // ("\r\n" on Windows).
            while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
                text.chop(1);
            pages.append(PdfText::restoreReadingOrder(text));
        }
        // An empty page still adds its empty entry, so every page keeps its place between line
        // feeds.
        return pages.join(QLatin1Char('\n'));
    }
};

} // namespace

std::unique_ptr<PdfTextExtractor> makePdfTextExtractor() { return std::make_unique<PopplerTextExtractor>(); }

} // namespace velunor
