#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "core_archive/archive_database.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/ordered_json.h"
#include "letters_fixture.h"

using namespace velunor;
using namespace velunor::testing;

namespace {

std::unique_ptr<QProcess> startWriter(const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QStringLiteral(ARCHIVE_WRITER_CHILD), arguments);
    return process;
}

bool readsAsJsonObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const std::optional<OrderedJson> json = ArchiveJson::parse(file.readAll());
    return json && json->is_object();
}

// What a kill may never leave behind: a letter row whose attachment files are
// missing or short, a meta.json or side file that does not read, two outgoing
// letters with one number, a damaged index. Rows whose meta.json was not written
// yet are counted: the sync writes them.
struct Consistency {
    QStringList faults;
    int rowsWithoutMeta = 0;
};

Consistency checkLetters(const QString &root)
{
    Consistency result;
    QSqlDatabase &db = LetterStore::open(root);
    QSqlQuery integrity(db);
    if (!integrity.exec(QStringLiteral("PRAGMA integrity_check")) || !integrity.next()
        || integrity.value(0).toString() != QStringLiteral("ok"))
        result.faults << QStringLiteral("index integrity");
    QSqlQuery rows(db);
    rows.exec(QStringLiteral("SELECT l.rel_dir, a.file_name, a.size FROM letter_attachments a "
                             "JOIN letters l ON l.id = a.letter_id"));
    while (rows.next()) {
        const QFileInfo file(root + u'/' + rows.value(0).toString() + u'/' + rows.value(1).toString());
        if (!file.isFile() || file.size() != rows.value(2).toLongLong())
            result.faults << QStringLiteral("attachment ") + file.filePath();
    }
    QSqlQuery letters(db);
    letters.exec(QStringLiteral("SELECT rel_dir FROM letters"));
    while (letters.next()) {
        if (!QFileInfo::exists(root + u'/' + letters.value(0).toString() + QStringLiteral("/meta.json")))
            ++result.rowsWithoutMeta;
    }
    QSqlQuery duplicates(db);
    duplicates.exec(QStringLiteral("SELECT number_year, number_seq FROM letters WHERE kind = 'out' "
                                   "GROUP BY number_year, number_seq HAVING COUNT(*) > 1"));
    while (duplicates.next())
        result.faults << QStringLiteral("duplicate number %1/%2").arg(duplicates.value(0).toInt()).arg(duplicates.value(1).toLongLong());
    QDirIterator metas(root + QStringLiteral("/letters"), {QStringLiteral("*.json")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (metas.hasNext()) {
        const QString path = metas.next();
        if (!readsAsJsonObject(path))
            result.faults << QStringLiteral("unreadable ") + path;
    }
    return result;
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
        QVERIFY(LetterStore::isReady(m_root));
    }
    void cleanup()
    {
        ArchiveDatabase::instance().close();
        m_dir.reset();
    }

    void twoProcessesKeepEveryRow()
    {
        ArchiveDatabase::instance().close();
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
        const Consistency check = checkLetters(m_root);
        QVERIFY2(check.faults.isEmpty(), qPrintable(check.faults.join(u'\n')));
        QCOMPARE(check.rowsWithoutMeta, 0);
    }

    void killsMidSaveLoseNothing()
    {
        ArchiveDatabase::instance().close();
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

        const Consistency check = checkLetters(m_root);
        QVERIFY2(check.faults.isEmpty(), qPrintable(check.faults.join(u'\n')));
        QVERIFY(scalar(m_root, QStringLiteral("SELECT COUNT(*) FROM letters")) > 0);
        // The sync writes the mirrors a kill left unwritten.
        LetterPendingLinks pending;
        QDir years(m_root + QStringLiteral("/letters"));
        for (const QString &year : years.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QDir yearDir(years.filePath(year));
            for (const QString &month : yearDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                LetterStore::reconcileMonthFolder(m_root, yearDir.filePath(month), pending);
        }
        const Consistency healed = checkLetters(m_root);
        QVERIFY2(healed.faults.isEmpty(), qPrintable(healed.faults.join(u'\n')));
        QCOMPARE(healed.rowsWithoutMeta, 0);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_source;
};

QTEST_GUILESS_MAIN(TestArchiveProcesses)
#include "test_archive_processes.moc"
