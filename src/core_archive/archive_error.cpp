#include "core_archive/archive_error.h"

namespace velunor {

ArchiveError::ArchiveError(Kind kind, const QString &message)
    : m_kind(kind)
    , m_message(message)
    , m_utf8(message.toUtf8())
{
}

} // namespace velunor
