#pragma once

#include <QString>

#include <exception>

#include "core_archive/archive_error.h"
#include "core_archive/archive_sql.h"

namespace velunor::letters_sql {

// The text of a failure for a message shown after a fixed Persian prefix.
inline QString failureText(const std::exception &error)
{
    if (const auto *archive = dynamic_cast<const ArchiveError *>(&error))
        return archive->message();
    return QString::fromUtf8(error.what());
}

} // namespace velunor::letters_sql
