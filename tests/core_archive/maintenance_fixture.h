/*
 * Provides the helpers of the maintenance-task tests: builders of the task's JSON parameters, a
 * runner that executes a task body through ArchiveTaskWorker::runTask and keeps its progress, file
 * writers and readers, a map of SHA-256 hashes of everything under a root, a one-value count
 * query, Jalali timestamps, and a builder of an archive in the older flat layout. The parameter
 * builders nest: monthParams and moveParams start from rootParams, so every task gets
 * "archivePath". count and buildLegacyArchive close the shared test index when done, so the next
 * step opens it afresh.
 */
#pragma once

// The fixtures and helpers of the maintenance task tests.

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "archive_consistency.h"
#include "archive_seed.h"
#include "core/clock.h"
#include "core/jalali.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_task_runner.h"
#include "core_archive/archive_task_worker.h"
#include "failing_file_operations.h"
#include "kill_loop.h"
#include "test_archive_index.h"
#include "test_worker_actions.h"

namespace maintenance_test {

using namespace velunor;
using namespace Qt::StringLiterals;

// The outcome of one in-process task: its result and every progress message, in the order the
// reporter received them.
struct Run {
    TaskResult result;
    QList<TaskProgress> messages;
};

// The task body in this process, so the disk seams and the clock apply.
inline Run inProcess(const QString &action, const OrderedJson &params)
{
    Run run;
    TaskReporter reporter(
        [&run](const OrderedJson &message, bool) { run.messages.append(TaskProgress::fromMap(message)); });
    run.result = TaskMessages::resultOf(ArchiveTaskWorker::runTask(action, params, reporter));
    return run;
}

inline OrderedJson rootParams(const QString &root)
{
    OrderedJson p = OrderedJson::object();
    p["archivePath"] = root.toStdString();
    return p;
}

inline OrderedJson moveParams(const QString &from, const QString &to)
{
    // For a move the destination is the archive path the task works on, and the old location goes
    // under "fromPath".
    OrderedJson p = rootParams(to);
    p["fromPath"] = from.toStdString();
    return p;
}

inline OrderedJson monthParams(const QString &root, int jym, const std::optional<QStringList> &kinds)
{
    OrderedJson p = rootParams(root);
    p["jym"] = jym;
    if (kinds) {
        OrderedJson list = OrderedJson::array();
        for (const QString &kind : *kinds)
            list.push_back(kind.toStdString());
        p["kinds"] = list;
    } else {
        // With no list the key is still written, as JSON null, so the task sees "kinds" either
        // way.
        p["kinds"] = nullptr;
    }
    return p;
}

// QVERIFY returns only from this helper, not from the calling test, so a failed open here leaves
// the caller running. A file time is set only for a valid QDateTime; the default leaves the
// modification time the write gave.
inline void write(const QString &path, const QByteArray &bytes, const QDateTime &modified = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.flush();
    if (modified.isValid())
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

inline QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// relative path -> SHA-256 of every file below `root` (index files included).
inline QMap<QString, QByteArray> contents(const QString &root)
{
    QMap<QString, QByteArray> out;
    // Symbolic links are left out; hidden files are kept, so the index files and any temporaries
    // are hashed too.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are root-relative, so two roots with the same layout and bytes give equal maps.
        out.insert(ArchivePaths::relative(root, path),
                   QCryptographicHash::hash(read(path), QCryptographicHash::Sha256));
    }
    return out;
}

inline qint64 count(const QString &root, const QString &statement)
{
    QSqlQuery query(test::letters().open(root));
    // -1 stands for a failed statement or an empty result, and the index is closed either way
    // before returning.
    qint64 n = -1;
    if (query.exec(statement) && query.next())
        n = query.value(0).toLongLong();
    test::archiveIndex().close();
    return n;
}

inline QDateTime at(int year, int month, int day, int hour = 10, int minute = 0)
{
    // The Jalali date is converted to its Gregorian day and the time attached; at(1402, 11, 3, 9,
    // 30) is the modification time the legacy archive's scan and videos receive.
    return QDateTime(JalaliDate{year, month, day}.toGregorian(), QTime(hour, minute));
}

// An archive of the older flat layout: PDFs and videos directly in the root,
// the PDF database and the video database with its documents and parties.
inline void buildLegacyArchive(const QString &root, int extraPdfs = 0)
{
    const QDateTime modified = at(1402, 11, 3, 9, 30);
    write(root + u"/14030312_sale.pdf"_s, test::samplePdfBytes(u"sale"_s, 1500));
    write(root + u"/scan.PDF"_s, test::samplePdfBytes(u"scan"_s, 1300), modified);
    for (int i = 0; i < extraPdfs; ++i)
        write(root + u"/1403021%1_extra%2.pdf"_s.arg(i % 9 + 1).arg(i), test::samplePdfBytes(u"x"_s, 1000 + i));
    write(root + u"/party_a.mp4"_s, QByteArray(4000, 'a'), modified);
    write(root + u"/party_b.mp4"_s, QByteArray(4100, 'b'), modified);
    // stray.mp4 is named by no row of the video database, and notes.txt is neither a PDF nor a
    // video.
    write(root + u"/stray.mp4"_s, QByteArray(4200, 's'), modified);
    write(root + u"/notes.txt"_s, "not archive content");

    {
        // A named connection, so the default connection is left untouched; the same connection is
        // reopened on the second database file after close.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"legacy-fixture"_s);
        db.setDatabaseName(root + u"/pdf_archive.db"_s);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(u"CREATE TABLE pdfs (id INTEGER PRIMARY KEY, file_name TEXT, source TEXT, added_at TEXT)"_s));
        // One PDF row has a source and a time, the other has NULL for both.
        QVERIFY(q.exec(u"INSERT INTO pdfs (file_name, source, added_at) VALUES"
                       " ('14030312_sale.pdf', 'ie_cache', '2024-06-01T08:00:00'), ('scan.PDF', NULL, NULL)"_s));
        db.close();
        db.setDatabaseName(root + u"/video_archive.db"_s);
        QVERIFY(db.open());
        // The old program stored document numbers as integers as often as text.
        QVERIFY(q.exec(u"CREATE TABLE documents (id INTEGER PRIMARY KEY, doc_id, created_at TEXT, doc_type TEXT,"
                       " source TEXT)"_s));
        QVERIFY(q.exec(u"CREATE TABLE people (id INTEGER PRIMARY KEY, document_id INTEGER, full_name TEXT,"
                       " national_id, video_file_name TEXT, recorded_at TEXT)"_s));
        QVERIFY(q.exec(u"INSERT INTO documents VALUES (1, 140398765, '2024-05-20T11:00:00', 'sale', NULL),"
                       " (2, 'DUP-7', '2024-05-21T11:00:00', NULL, 'manual')"_s));
        // The first party has an integer national id, the second names missing.mp4, which is never
        // written, and the third belongs to the document whose id is text.
        QVERIFY(q.exec(u"INSERT INTO people (document_id, full_name, national_id, video_file_name, recorded_at)"
                       " VALUES (1, 'سارا احمدی', 12345678, 'party_a.mp4', '2024-05-20T11:30:00'),"
                       " (1, 'علی رضایی', NULL, 'missing.mp4', NULL),"
                       " (2, 'مینا نوری', NULL, 'party_b.mp4', NULL)"_s));
        db.close();
    }
    // The connection is removed only after the block has destroyed db and q, since Qt warns when a
    // connection still in use is removed.
    QSqlDatabase::removeDatabase(u"legacy-fixture"_s);

    // The index already holds DUP-7, of another day.
    ArchiveDatabase &index = test::archiveIndex();
    index.initialize(root);
    InsertDocumentOptions options;
    options.stamp = JalaliStamp{1403, 1, 5, std::nullopt, u"database"_s};
    // DUP-7 goes into the new index with the single party also named in the old database, stamped
    // 1403/1/5 with source "database".
    index.documents().insertDocument(u"DUP-7"_s, u"sale"_s, {NewParty{u"مینا نوری"_s}}, u"manual"_s, options);
    index.close();
}

} // namespace maintenance_test
