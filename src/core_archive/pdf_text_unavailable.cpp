/*
 * The factory for builds without a PDF reader returns null, and runWorker then answers every
 * request with unavailableText().
 */
#include "core_archive/pdf_text_engine.h"

namespace velunor {

std::unique_ptr<PdfTextExtractor> makePdfTextExtractor() { return nullptr; }

} // namespace velunor
