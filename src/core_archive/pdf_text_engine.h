#pragma once

#include <memory>

#include "core_archive/pdf_text.h"

namespace velunor {

// The PDF reader this build carries: poppler-qt6, or none when the build was
// configured with VELUNOR_WITH_POPPLER off (the `pdf-text` action then fails).
// Only velunor-worker and tests link it.
std::unique_ptr<PdfTextExtractor> makePdfTextExtractor();

} // namespace velunor
