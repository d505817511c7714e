#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "archive_consistency.h"
#include "core_archive/archive_collector.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_task_protocol.h"
#include "core_archive/archive_task_worker.h"
#include "core_archive/archive_tasks.h"
#include "core_archive/ordered_json.h"
#include "letters_fixture.h"
#include "test_archive_index.h"

using namespace velunor;
using namespace velunor::testing;

namespace {

std::unique_ptr<QProcess> startWriter(const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Beside the test program when it is there: a deployed Windows build keeps its
    // programs in one folder with the plugins they load (the SQLite driver).
    const QString built = QStringLiteral(ARCHIVE_WRITER_CHILD);
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QFileInfo(built).fileName());
    process->start(QFileInfo::exists(beside) ? beside : built, arguments);
    return process;
}

// What the stores' check leaves out: two outgoing letters with one number.
QStringList duplicateNumbers(const QString &root)
{
    QStringList found;
    QSqlQuery duplicates(test::letters().open(root));
    duplicates.exec(QStringLiteral("SELECT number FROM letters WHERE kind = 'out' "
                                   "GROUP BY number_year, number_seq HAVING COUNT(*) > 1"));
    while (duplicates.next())
        found << QStringLiteral("duplicate number ") + duplicates.value(0).toString();
    return found;
}

QStringList problems(const QString &root)
{
    QStringList found = test::checkArchive(root) + duplicateNumbers(root);
    test::archiveIndex().close();
    return found;
}

int letterFoldersOnDisk(const QString &root)
{
    int count = 0;
    QDirIterator metas(root + QStringLiteral("/letters"), {QStringLiteral("meta.json")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (metas.hasNext()) {
        metas.next();
        ++count;
    }
    return count;
}

} // namespace

class TestArchiveProcesses : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_root = m_dir->filePath(QStringLiteral("archive"));
        m_source = writeFile(m_dir->filePath(QStringLiteral("in/a.pdf")), pdfBytes());
        QVERIFY(test::letters().isReady(m_root));
    }
    void cleanup()
    {
        test::archiveIndex().close();
        m_dir.reset();
    }

    void twoProcessesKeepEveryRow()
    {
        test::archiveIndex().close();
        std::vector<std::unique_ptr<QProcess>> writers;
        writers.push_back(startWriter({QStringLiteral("letters"), m_root, QStringLiteral("60"), m_source}));
        writers.push_back(startWriter({QStringLiteral("letters"), m_root, QStringLiteral("60"), m_source}));
        writers.push_back(startWriter({QStringLiteral("pdfs"), m_root, QStringLiteral("400"), QStringLiteral("a")}));
        writers.push_back(startWriter({QStringLiteral("pdfs"), m_root, QStringLiteral("400"), QStringLiteral("b")}));
        for (const auto &writer : writers) {
            QVERIFY(writer->waitForFinished(240000));
            const QByteArray out = writer->readAllStandardOutput();
            QVERIFY2(writer->exitCode() == 0, (out.right(300) + writer->readAllStandardError()).constData());
            QVERIFY(!out.contains("error"));
        }
        QCOMPARE(scalar(m_root, QStringLiteral("SELECT COUNT(*) FROM letters")), 120);
        QCOMPARE(scalar(m_root, QStringLiteral("SELECT COUNT(DISTINCT number) FROM letters")), 120);
        QCOMPARE(scalar(m_root, QStringLiteral("SELECT COUNT(*) FROM letter_attachments")), 120);
        QCOMPARE(scalar(m_root, QStringLiteral("SELECT COUNT(*) FROM pdfs")), 800);
        test::archiveIndex().close();
        const QStringList found = problems(m_root);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    void killsMidSaveLoseNothing()
    {
        test::archiveIndex().close();
        auto *random = QRandomGenerator::global();
        int kills = 0;
        for (int round = 0; round < 50; ++round) {
            auto writer = startWriter({QStringLiteral("letters"), m_root, QStringLiteral("0"), m_source});
            QVERIFY(writer->waitForStarted(10000));
            // Somewhere in the first saves: before the first one, inside one, between two.
            const int linesBefore = int(random->bounded(3));
            QByteArray out;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    out += writer->readAllStandardOutput();
                    return out.count('\n') >= linesBefore || writer->state() != QProcess::Running;
                },
                20000));
            QVERIFY2(!out.contains("error"), out.constData());
            QTest::qWait(int(random->bounded(25)));
            writer->kill();
            QVERIFY(writer->waitForFinished(10000));
            ++kills;
        }
        QCOMPARE(kills, 50);

        // Right after the kills: no row without its attachments, nothing half
        // written, no number twice. A row whose meta.json was still being put in
        // place when the kill came is the mirror the sync writes; nothing else may be.
        QStringList found = problems(m_root);
        found.removeIf([](const QString &problem) {
            return problem.startsWith(u"letter "_qs) && problem.contains(u"meta.json missing"_qs);
        });
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));

        // The sync brings back the letters whose folder was written before the kill
        // took their row: every folder on disk is in the index again.
        LetterPendingLinks pending;
        QDir years(m_root + QStringLiteral("/letters"));
        for (const QString &year : years.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QDir yearDir(years.filePath(year));
            for (const QString &month : yearDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                test::letters().reconcileMonthFolder(m_root, yearDir.filePath(month), pending);
        }
        QVERIFY(scalar(m_root, QStringLiteral("SELECT COUNT(*) FROM letters")) > 0);
        QCOMPARE(scalar(m_root, QStringLiteral("SELECT COUNT(*) FROM letters")), letterFoldersOnDisk(m_root));
        test::archiveIndex().close();
        const QStringList healed = problems(m_root);
        QVERIFY2(healed.isEmpty(), qPrintable(healed.join(u'\n')));
    }

    // Full rebuilds one after another while another program adds PDFs: no
    // rebuild deletes a row that program committed after its walk of the disk
    // began (every file stays, so no row may go at all).
    void rebuildsBesideAWriterDeleteNoRow()
    {
        execSql(m_root, QStringLiteral("CREATE TABLE deleted_pdfs (file_name TEXT)"));
        execSql(m_root,
                QStringLiteral("CREATE TRIGGER note_deleted_pdf AFTER DELETE ON pdfs "
                               "BEGIN INSERT INTO deleted_pdfs VALUES (old.file_name); END"));
        test::archiveIndex().close();
        auto writer = startWriter({QStringLiteral("pdfs"), m_root, QStringLiteral("600"), QStringLiteral("w")});
        QVERIFY(writer->waitForStarted(10000));
        OrderedJson params = OrderedJson::object();
        params["archivePath"] = m_root.toStdString();
        params["full"] = true;
        TaskReporter reporter([](const OrderedJson &, bool) {});
        int rebuilds = 0;
        while (!writer->waitForFinished(0) || rebuilds == 0) {
            const TaskResult result = TaskMessages::resultOf(
                ArchiveTaskWorker::runTask(u"reconcile"_qs, params, reporter));
            QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
            ++rebuilds;
        }
        QVERIFY2(writer->exitCode() == 0,
                 (writer->readAllStandardOutput().right(300) + writer->readAllStandardError()).constData());
        QVERIFY(rebuilds > 1);
        QCOMPARE(scalarText(m_root, QStringLiteral("SELECT group_concat(file_name, ' ') FROM deleted_pdfs")),
                 QString());
        QCOMPARE(scalar(m_root, QStringLiteral("SELECT COUNT(*) FROM pdfs")), 600);
    }

    // Syncs and rebuilds one after another while two programs save letters and
    // PDFs: no sync takes a temporary they are writing for a left-over (no save
    // fails or warns), and none puts its own row for a file in place of the
    // row another program wrote for it (every PDF keeps its writer's source).
    void syncsBesideWritersBreakNoSave()
    {
        test::archiveIndex().close();
        std::vector<std::unique_ptr<QProcess>> writers;
        writers.push_back(startWriter({QStringLiteral("letters"), m_root, QStringLiteral("40"), m_source}));
        writers.push_back(startWriter({QStringLiteral("pdfs"), m_root, QStringLiteral("400"), QStringLiteral("w")}));
        OrderedJson params = OrderedJson::object();
        params["archivePath"] = m_root.toStdString();
        TaskReporter reporter([](const OrderedJson &, bool) {});
        const auto running = [&writers] {
            bool any = false;
            for (const auto &writer : writers)
                any = (!writer->waitForFinished(0) && writer->state() != QProcess::NotRunning) || any;
            return any;
        };
        int syncs = 0;
        while (running() || syncs == 0) {
            params["full"] = syncs % 2 == 1;
            const TaskResult result = TaskMessages::resultOf(
                ArchiveTaskWorker::runTask(u"reconcile"_qs, params, reporter));
            QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
            ++syncs;
        }
        for (const auto &writer : writers) {
            QByteArray trouble;
            for (const QByteArray &line : writer->readAllStandardOutput().split('\n'))
                if (line.startsWith("error") || line.startsWith("warning"))
                    trouble += line + '\n';
            QVERIFY2(
                writer->exitCode() == 0 && trouble.isEmpty(),
                (QByteArray::number(writer->exitCode()) + ' ' + trouble + writer->readAllStandardError()).constData());
        }
        QVERIFY(syncs > 1);
        QCOMPARE(scalar(m_root, QStringLiteral("SELECT COUNT(*) FROM letters")), 40);
        QCOMPARE(scalar(m_root, QStringLiteral("SELECT COUNT(*) FROM pdfs")), 400);
        QCOMPARE(scalarText(m_root,
                            QStringLiteral("SELECT group_concat(file_name, ' ') FROM pdfs WHERE source <> '%1'")
                                .arg(ArchiveCollector::pdfSource())),
                 QString());
        test::archiveIndex().close();
        const QStringList found = problems(m_root);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_source;
};

QTEST_GUILESS_MAIN(TestArchiveProcesses)
#include "test_archive_processes.moc"
