/*
 * Forwards both digit conversions unchanged to the program's shared enToFa and faToEn functions.
 */
#include "core_archive/archive_text.h"

#include "core/public.h"

namespace velunor::ArchiveText {

QString enToFa(const QString &text) { return velunor::enToFa(text); }

QString faToEn(const QString &text) { return velunor::faToEn(text); }

} // namespace velunor::ArchiveText
