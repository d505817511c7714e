// Backup and import of a 2 GB archive (2,000 PDFs of 64 KB to 1 MB and three
// videos of 320 MB, bytes that do not compress) against `cp -r` of the same tree
// to the same disk. Every side ends with its bytes on the disk: the backup and the
// import flush what they write themselves, `cp -r` is followed by a sync of the
// file system (the "cp -r, synced" runs); "cp -r" alone shows the page cache's
// speed. Throughput is in bytes of archive files per second. The archive is built
// once in a temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include "core_archive/archive_backup.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_import.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_sql.h"
#include "core_archive/jalali_stamp.h"

using namespace velunor;

namespace {

constexpr int kPdfs = 2000;
constexpr int kVideos = 3;
constexpr qint64 kVideoBytes = 320LL << 20;

// Bytes that do not compress, as the streams inside PDFs and MP4s.
QByteArray noise(qint64 size, quint64 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint64 x = seed * 0x9E3779B97F4A7C15ULL + 1;
    auto *words = reinterpret_cast<quint64 *>(bytes.data());
    for (qint64 i = 0; i < size / 8; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        words[i] = x;
    }
    return bytes;
}

void writeFile(const QString &path, const QByteArray &head, const QByteArray &pool, qint64 size, const QByteArray &tail)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(head);
    qint64 left = size - head.size() - tail.size();
    qint64 offset = (size * 131) % (pool.size() / 2);
    while (left > 0) {
        const qint64 n = qMin(left, qint64(pool.size()) - offset);
        file.write(pool.constData() + offset, n);
        left -= n;
        offset = 0;
    }
    file.write(tail);
}

void syncFileSystem(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

struct Archive {
    QTemporaryDir dir;
    QString root;
    QString backup;
    qint64 bytes = 0;

    Archive()
        : dir(QDir::tempPath() + QStringLiteral("/velunor-backup-bench-XXXXXX"))
    {
        root = dir.filePath(QStringLiteral("archive"));
        backup = dir.filePath(QStringLiteral("archive.vlb"));
        const QByteArray pool = noise(16 << 20, 7);
        ArchiveDatabase db;
        db.initialize(root);
        db.setMeta(QStringLiteral("v21_bug_fix"), QStringLiteral("true"));
        {
            ArchiveSql::Transaction tx(db.require());
            for (int i = 0; i < kPdfs; ++i) {
                const int month = 1 + i % 12;
                const QString name = QStringLiteral("1402%1%2_%3.pdf")
                                         .arg(month, 2, 10, QLatin1Char('0'))
                                         .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                                         .arg(i);
                const JalaliStamp stamp = ArchivePaths::stampFromPdfName(name);
                const QString rel = ArchivePaths::pdfRelPath(stamp, name);
                const qint64 size = (64 << 10) + (qint64(i) * 7919 * 131) % (960 << 10);
                writeFile(ArchivePaths::absolute(root, rel), "%PDF-1.7\n", pool, size, "\n%%EOF\n");
                db.upsertPdf(name, size, rel, QStringLiteral("ie_cache"), stamp);
                bytes += size;
            }
            tx.commit();
        }
        for (int i = 0; i < kVideos; ++i) {
            InsertDocumentOptions options;
            options.stamp = JalaliStamp{1402, 3 + i, 10, std::nullopt, QStringLiteral("database")};
            const qint64 id = db.insertDocument(QStringLiteral("1402%1").arg(9000 + i), QStringLiteral("sale"),
                                                {NewParty{QStringLiteral("party"), std::nullopt}},
                                                QStringLiteral("manual"), options);
            const std::optional<DocumentRecord> doc = db.getDocumentById(id);
            const QString video = doc->relDir + QStringLiteral("/party_%1.mp4").arg(i);
            writeFile(ArchivePaths::absolute(root, video),
                      QByteArray("\0\0\0\x18"
                                 "ftypmp42",
                                 12),
                      pool, kVideoBytes, QByteArray());
            db.updatePersonRecorded(doc->people.first().id, video);
            bytes += kVideoBytes;
        }
        db.close();
        syncFileSystem(root);
    }
};

Archive &archive()
{
    static Archive a;
    return a;
}

OrderedJson backupParams(const QString &output)
{
    OrderedJson p = OrderedJson::object();
    p["archivePath"] = archive().root.toStdString();
    p["outputPath"] = output.toStdString();
    p["mode"] = "full";
    p["fromKey"] = nullptr;
    p["toKey"] = nullptr;
    return p;
}

// The backup file the import runs read, made once.
const QString &backupFile()
{
    static const QString path = [] {
        TaskReporter reporter([](const OrderedJson &, bool) {});
        ArchiveBackup::run(backupParams(archive().backup), reporter);
        return archive().backup;
    }();
    return path;
}

void copyTree(benchmark::State &state, bool synced)
{
    const QString target = archive().dir.filePath(QStringLiteral("copy"));
    for (auto _ : state) {
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), archive().root, target}) != 0)
            state.SkipWithError("cp -r failed");
        if (synced)
            syncFileSystem(target);
        state.PauseTiming();
        QDir(target).removeRecursively();
        syncFileSystem(archive().dir.path());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * archive().bytes);
}

void BM_CopyTree(benchmark::State &state) { copyTree(state, false); }
BENCHMARK(BM_CopyTree)->Name("cp -r")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_CopyTreeSynced(benchmark::State &state) { copyTree(state, true); }
BENCHMARK(BM_CopyTreeSynced)
    ->Name("cp -r, synced")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

void BM_Backup(benchmark::State &state)
{
    const QString output = archive().dir.filePath(QStringLiteral("out.vlb"));
    TaskReporter reporter([](const OrderedJson &, bool) {});
    for (auto _ : state) {
        benchmark::DoNotOptimize(ArchiveBackup::run(backupParams(output), reporter));
        state.PauseTiming();
        QFile::remove(output);
        syncFileSystem(archive().dir.path());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * archive().bytes);
}
BENCHMARK(BM_Backup)->Name("backup")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_Import(benchmark::State &state)
{
    const QString target = archive().dir.filePath(QStringLiteral("imported"));
    OrderedJson params = OrderedJson::object();
    params["archivePath"] = target.toStdString();
    params["backupPath"] = backupFile().toStdString();
    TaskReporter reporter([](const OrderedJson &, bool) {});
    for (auto _ : state) {
        benchmark::DoNotOptimize(ArchiveImport::run(params, reporter));
        state.PauseTiming();
        QDir(target).removeRecursively();
        syncFileSystem(archive().dir.path());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * archive().bytes);
}
BENCHMARK(BM_Import)->Name("import")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
