#include "maintenance_fixture.h"
#include "test_archive_index.h"

using namespace velunor;
using namespace Qt::StringLiterals;
using namespace maintenance_test;

// Kills the worker at random moments of one maintenance task (the one this
// executable is built for, MAINTENANCE_TASK) and proves that nothing is lost:
// after each kill the archive holds together and a second run ends where one
// uninterrupted run does.
namespace {

test::KillLoopSpec moveSpec()
{
    test::KillLoopSpec spec;
    spec.action = u"move"_s;
    spec.setUp = [](const QString &dir) {
        test::seedArchive(dir + u"/old"_s, 8);
        QFile manifest(dir + u"/manifest.txt"_s);
        if (!manifest.open(QIODevice::WriteOnly))
            qFatal("no manifest");
        const QMap<QString, QByteArray> files = contents(dir + u"/old"_s);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            manifest.write(it.key().toUtf8() + ' ' + it.value().toHex() + '\n');
    };
    spec.params = [](const QString &dir) { return moveParams(dir + u"/old"_s, dir + u"/archive"_s); };
    // Split between the two roots, every file is whole at one of them, and
    // nothing else arrives at the new root under a final name.
    spec.checkAfterKill = [](const QString &dir) {
        QStringList problems;
        const QMap<QString, QByteArray> moved = contents(dir + u"/archive"_s);
        const QMap<QString, QByteArray> left = contents(dir + u"/old"_s);
        const QStringList lines = QString::fromUtf8(read(dir + u"/manifest.txt"_s)).split(u'\n', Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            const QString rel = line.section(u' ', 0, -2);
            const QByteArray hash = QByteArray::fromHex(line.section(u' ', -1).toLatin1());
            if (moved.value(rel) != hash && left.value(rel) != hash)
                problems << u"lost or partial: "_s + rel;
        }
        for (auto it = moved.cbegin(); it != moved.cend(); ++it)
            if (!it.key().endsWith(u".tmp"_s)
                && !lines.contains(it.key() + u' ' + QString::fromLatin1(it.value().toHex())))
                problems << u"unexpected file at the new root: "_s + it.key();
        return problems;
    };
    spec.checkAfterRun = [](const QString &dir) {
        QStringList problems = test::checkArchiveComplete(dir + u"/archive"_s);
        if (QFileInfo::exists(dir + u"/old"_s))
            problems << u"the old root is still there"_s;
        return problems;
    };
    return spec;
}

test::KillLoopSpec deleteMonthSpec()
{
    test::KillLoopSpec spec;
    spec.action = u"deleteMonth"_s;
    spec.setUp = [](const QString &dir) { test::seedArchive(dir + u"/archive"_s, 10); };
    spec.params = [](const QString &dir) {
        return monthParams(dir + u"/archive"_s, 140305, QStringList{u"pdf"_s, u"video"_s, u"delivery"_s, u"letter"_s});
    };
    // Besides holding together, the archive of a deletion cut short is synced
    // before the deletion runs again: the sync takes none of the month's
    // leftover files back as records.
    spec.checkAfterKill = [](const QString &dir) {
        const QString root = dir + u"/archive"_s;
        QStringList problems = test::checkArchive(root);
        const QString month = u"SELECT (SELECT COUNT(*) FROM pdfs WHERE jym = 140305)"
                              " + (SELECT COUNT(*) FROM documents WHERE jym = 140305)"
                              " + (SELECT COUNT(*) FROM deliveries WHERE jym = 140305)"
                              " + (SELECT COUNT(*) FROM letters WHERE jym = 140305)"_s;
        const qint64 before = count(root, month);
        const Run sync = inProcess(u"reconcile"_s, rootParams(root));
        if (!sync.result.success)
            problems << u"the sync failed: "_s + sync.result.error.value_or(QString());
        const qint64 after = count(root, month);
        if (after > before)
            problems << u"the sync took back %1 records of the month being deleted"_s.arg(after - before);
        return problems;
    };
    // The letter of another month that was linked to a deleted one no longer
    // names it in its meta.json.
    spec.checkAfterRun = [](const QString &dir) {
        const QString root = dir + u"/archive"_s;
        QStringList problems = test::checkArchiveComplete(root);
        QDirIterator metas(root + u"/letters"_s, {u"meta.json"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (metas.hasNext()) {
            const QString path = metas.next();
            const std::optional<OrderedJson> meta = ArchiveJson::parse(read(path));
            if (!meta || !meta->is_object() || !meta->contains("related"))
                continue;
            for (const OrderedJson &uid : meta->at("related"))
                if (uid.is_string()
                    && count(root, u"SELECT COUNT(*) FROM letters WHERE uid = '%1'"_s.arg(ArchiveJson::toQString(uid)))
                        == 0)
                    problems << path + u" names a deleted letter"_s;
        }
        return problems;
    };
    return spec;
}

test::KillLoopSpec repairDatesSpec()
{
    test::KillLoopSpec spec;
    spec.action = u"repairDates"_s;
    // More rows than one batch of updates, all filed under a wrong month.
    spec.setUp = [](const QString &dir) {
        const QString root = dir + u"/archive"_s;
        ArchiveDatabase &db = test::archiveIndex();
        db.initialize(root);
        const JalaliStamp wrong{1402, 1, 1, std::nullopt, u"fallback"_s};
        QSqlDatabase &sql = db.require();
        sql.transaction();
        for (int i = 0; i < 260; ++i) {
            const QString name = u"1403%1%2_%3.pdf"_s.arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                                     .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                                     .arg(i);
            const QString rel = ArchivePaths::pdfRelPath(wrong, name);
            const QByteArray bytes = test::samplePdfBytes(name, 600 + i);
            write(root + u"/"_s + rel, bytes);
            db.pdfs().upsertPdf(name, bytes.size(), rel, u"ie_cache"_s, wrong);
        }
        sql.commit();
        db.close();
    };
    spec.params = [](const QString &dir) { return rootParams(dir + u"/archive"_s); };
    return spec;
}

test::KillLoopSpec migrateSpec()
{
    test::KillLoopSpec spec;
    spec.action = u"migrate"_s;
    spec.setUp = [](const QString &dir) { buildLegacyArchive(dir + u"/archive"_s, 150); };
    spec.params = [](const QString &dir) { return rootParams(dir + u"/archive"_s); };
    return spec;
}

} // namespace

class TestArchiveMaintenanceKills : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useTestWorker(); }

    void killLoop()
    {
        const QString task = QStringLiteral(MAINTENANCE_TASK);
        test::KillLoopSpec spec = task == u"move"_s ? moveSpec()
            : task == u"deleteMonth"_s              ? deleteMonthSpec()
            : task == u"repairDates"_s              ? repairDatesSpec()
                                                    : migrateSpec();
        QCOMPARE(spec.action, task);
        test::verifyKillLoop(test::runKillLoop(spec), test::kKillRounds);
    }
};

QTEST_GUILESS_MAIN(TestArchiveMaintenanceKills)
#include "test_archive_maintenance_kills.moc"
