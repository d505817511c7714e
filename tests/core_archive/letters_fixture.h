/*
 * Provides the letter tests' helpers: writing fixture files and sample PDF and PNG bytes, listing
 * every file under a folder, one-value SQL queries and meta lookups against the index that
 * test::letters() opens on a root, and a valid letter draft. Each SQL helper opens the root
 * itself, so a test can call them in any order after a save. scalar and scalarText return -1 or an
 * empty string when the query fails or yields no row, while writeFile and execSql end the whole
 * run with qFatal.
 */
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "core/clock.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_letters.h"
#include "test_archive_index.h"

namespace velunor::testing {

// Writes a file (creating its folder) and returns its path.
inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, so the run stops instead of a test reading a
    // half-written fixture.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

inline QByteArray pdfBytes(const QByteArray &tag = "a")
{
    // The tag sits between the header line and the end marker, so two calls with different tags
    // give different bytes of the same shape.
    return QByteArrayLiteral("%PDF-1.7\n") + tag + QByteArrayLiteral("\n%%EOF\n");
}

// The 8-byte PNG signature followed by 32 filler bytes of 0x01, 40 bytes in all.
inline QByteArray pngBytes() { return QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(32, '\x01'); }

// Every file under the folder, relative to it, sorted.
inline QStringList filesUnder(const QString &folder)
{
    QStringList files;
    // Hidden and system files are listed as well, so dot-files or temporaries left behind by a
    // save appear in the list a test compares.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

inline qint64 scalar(const QString &root, const QString &sql, const QVariantList &args = {})
{
    QSqlQuery query(test::letters().open(root));
    query.prepare(sql);
    for (const QVariant &arg : args)
        query.addBindValue(arg);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

inline QString scalarText(const QString &root, const QString &sql)
{
    QSqlQuery query(test::letters().open(root));
    if (!query.exec(sql) || !query.next())
        return QString();
    return query.value(0).toString();
}

inline std::optional<QString> metaValue(const QString &root, const QString &key)
{
    // The connection returned by open is not kept; the call only makes sure the root's index is
    // open before getMeta reads it.
    test::letters().open(root);
    return test::archiveIndex().getMeta(key);
}

inline void execSql(const QString &root, const QString &sql)
{
    QSqlQuery query(test::letters().open(root));
    if (!query.exec(sql))
        qFatal("sql failed: %s", qPrintable(sql));
}

inline LetterDraft validDraft(const QString &kind = LetterKind::Out)
{
    LetterDraft draft;
    draft.kind = kind;
    // Outgoing drafts take an automatic number and no number text; any other kind carries the
    // fixed number text "12/34" instead.
    draft.autoNumber = kind == LetterKind::Out;
    draft.numberText = kind == LetterKind::Out ? QString() : QStringLiteral("12/34");
    draft.date = JalaliDate{1403, 12, 20};
    draft.timeHm = QStringLiteral("0930");
    draft.party = QStringLiteral("اداره ثبت اسناد");
    draft.status = QStringLiteral("sent");
    draft.subject = QStringLiteral("استعلام");
    draft.body = QStringLiteral("متن نامه");
    return draft;
}

inline QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace velunor::testing
