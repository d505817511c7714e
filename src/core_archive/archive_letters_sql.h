#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <exception>
#include <initializer_list>

#include "core_archive/archive_database.h"
#include "core_archive/archive_error.h"

namespace velunor::letters_sql {

// Prepares, binds in order and runs one statement; a failure throws
// ArchiveError (Database) with the driver's text.
inline QSqlQuery run(QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> args = {})
{
    QSqlQuery query = ArchiveSql::prepare(db, sql);
    for (const QVariant &arg : args)
        query.addBindValue(arg);
    ArchiveSql::exec(query);
    return query;
}

// The text of a failure for a message shown after a fixed Persian prefix.
inline QString failureText(const std::exception &error)
{
    if (const auto *archive = dynamic_cast<const ArchiveError *>(&error))
        return archive->message();
    return QString::fromUtf8(error.what());
}

} // namespace velunor::letters_sql
