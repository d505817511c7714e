// Backup and import of a 2 GB archive (2,000 PDFs of 64 KB to 1 MB and three
// videos of 320 MB, bytes that do not compress) against `cp -r` of the same tree
// to the same disk; the "(records)" runs do the same with an archive of many
// small records (2,000 deliveries with a fingerprint and a receipt, 2,000 letters
// with one attachment), where the cost is per file rather than per byte; the "(documents)" runs with an archive of
// 2,000 documents of two parties each, half of them with one small video, the other half with none. Every side ends
// with its bytes on the disk:
// the backup and the import flush what they write themselves, `cp -r` is followed by a sync of the file system (the "cp
// -r, synced" runs); "cp -r" alone shows the page cache's speed. Throughput is in bytes of archive files per second.
// The archive is built once in a temporary folder and removed at the end.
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
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_sql.h"
#include "core_archive/jalali_stamp.h"
#include "platform/file_operations.h"

using namespace velunor;

namespace {

// Sizes of the three seeded archives. kVideoBytes is 320 << 20 = 335,544,320 bytes, so the three
// videos hold about 1 GB.
constexpr int kPdfs = 2000;
constexpr int kVideos = 3;
constexpr qint64 kVideoBytes = 320LL << 20;
constexpr int kDeliveries = 2000;
constexpr int kLetters = 2000;
constexpr int kDocuments = 2000;

// Bytes that do not compress, as the streams inside PDFs and MP4s.
QByteArray noise(qint64 size, quint64 seed)
{
    // Deterministic per seed. A xorshift step with shifts 13, 7 and 17 produces each 64-bit word
    // from the previous one.
    QByteArray bytes(size, Qt::Uninitialized);
    quint64 x = seed * 0x9E3779B97F4A7C15ULL + 1;
    auto *words = reinterpret_cast<quint64 *>(bytes.data());
    // Fills size / 8 whole words. The pools built here are 16 MB and 1 MB, both multiples of 8, so
    // every byte gets written.
    for (qint64 i = 0; i < size / 8; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        words[i] = x;
    }
    return bytes;
}

// Writes head, then pool bytes, then tail. The file comes out exactly size bytes long whenever
// size is at least head plus tail.
void writeFile(const QString &path, const QByteArray &head, const QByteArray &pool, qint64 size, const QByteArray &tail)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(head);
    qint64 left = size - head.size() - tail.size();
    // The start offset lies in the first half of the pool and depends on size, so files of
    // different sizes begin with different bytes. For example, size 100,000 with the 16 MB pool
    // gives 13,100,000 % 8,388,608 = 4,711,392.
    qint64 offset = (size * 131) % (pool.size() / 2);
    while (left > 0) {
        // The first chunk runs from offset to the pool's end and every later one from 0. A 320 MB
        // video therefore loops over the 16 MB pool about 20 times.
        const qint64 n = qMin(left, qint64(pool.size()) - offset);
        file.write(pool.constData() + offset, n);
        left -= n;
        offset = 0;
    }
    file.write(tail);
}

void syncFileSystem(const QString &path)
{
    // syncfs needs a descriptor on the file system to flush, and a read-only open of the path,
    // even a directory, provides one. If the open fails, nothing is synced and no error is
    // reported.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// The large-file archive. It holds the temporary folder, which goes away with the object, the
// archive root, the path the backup writes, and the total bytes of PDFs and videos used for
// throughput.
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
            // All PDF rows go into one transaction, committed before the videos' documents are
            // inserted.
            ArchiveSql::Transaction tx(db.require());
            for (int i = 0; i < kPdfs; ++i) {
                const int month = 1 + i % 12;
                const QString name = QStringLiteral("1402%1%2_%3.pdf")
                                         .arg(month, 2, 10, QLatin1Char('0'))
                                         .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                                         .arg(i);
                // The stamp comes from the name. For example, i = 14 gives month 3 and day 15,
                // i.e. 14020315_14.pdf.
                const JalaliStamp stamp = ArchivePaths::stampFromPdfName(name);
                const QString rel = ArchivePaths::pdfRelPath(stamp, name);
                // Sizes run from 64 KB up to just under 1 MB. For example, i = 1 gives 1,037,389 %
                // 983,040 = 54,349, so the file is 65,536 + 54,349 = 119,885 bytes.
                const qint64 size = (64 << 10) + (qint64(i) * 7919 * 131) % (960 << 10);
                writeFile(ArchivePaths::absolute(root, rel), "%PDF-1.7\n", pool, size, "\n%%EOF\n");
                db.pdfs().upsertPdf(name, size, rel, QStringLiteral("ie_cache"), stamp);
                bytes += size;
            }
            tx.commit();
        }
        for (int i = 0; i < kVideos; ++i) {
            InsertDocumentOptions options;
            // One document per video, dated day 10 of months 3, 4 and 5 of 1402.
            options.stamp = JalaliStamp{1402, 3 + i, 10, std::nullopt, QStringLiteral("database")};
            const qint64 id = db.documents().insertDocument(
                QStringLiteral("1402%1").arg(9000 + i), QStringLiteral("sale"),
                {NewParty{QStringLiteral("party"), std::nullopt}}, QStringLiteral("manual"), options);
            // Read back to get the folder and person id the insert assigned; the video is written
            // inside that document's folder.
            const std::optional<DocumentRecord> doc = db.documents().getDocumentById(id);
            const QString video = doc->relDir + QStringLiteral("/party_%1.mp4").arg(i);
            // The length 12 is given explicitly because the literal contains NUL bytes, at which a
            // plain char* constructor would stop.
            writeFile(ArchivePaths::absolute(root, video),
                      QByteArray("\0\0\0\x18"
                                 "ftypmp42",
                                 12),
                      pool, kVideoBytes, QByteArray());
            db.documents().updatePersonRecorded(doc->people.first().id, video);
            bytes += kVideoBytes;
        }
        db.close();
        // Flushes the seeded tree once, so the first timed run does not pay for the seed's dirty
        // pages.
        syncFileSystem(root);
    }
};

Archive &archive()
{
    // Built on first use, so a run filtered to the records or documents cases never builds the 2
    // GB archive. The static is destroyed after main and takes its temporary folder with it.
    static Archive a;
    return a;
}

// Seeding writes thousands of small files: their bytes reach the disk once, in the
// sync of the whole tree at the end, not one flush each.
class SeedingOperations : public FileOperations {
public:
    // Pushes only QFile's buffer to the operating system and reports its error text; there is no
    // per-file disk sync.
    bool flush(QFile &file, QString *error) override
    {
        if (file.flush())
            return true;
        if (error)
            *error = file.errorString();
        return false;
    }
};

// Many small records: deliveries with a fingerprint (PNG) and a receipt (PDF) and
// their meta.json, letters with one attached PDF and their meta.json.
struct RecordsArchive {
    QTemporaryDir dir;
    QString root;
    QString backup;
    qint64 bytes = 0;
    int files = 0;

    RecordsArchive()
        : dir(QDir::tempPath() + QStringLiteral("/velunor-backup-bench-records-XXXXXX"))
    {
        root = dir.filePath(QStringLiteral("archive"));
        backup = dir.filePath(QStringLiteral("records.vlb"));
        const QByteArray pool = noise(1 << 20, 11);
        // Installed before any record is saved and removed again at the end of the constructor, so
        // only the seeding uses these operations, never the timed backup or import.
        FileOperations::install(std::make_shared<SeedingOperations>());
        ArchiveDatabase db;
        db.initialize(root);
        db.setMeta(QStringLiteral("v21_bug_fix"), QStringLiteral("true"));
        {
            ArchiveSql::Transaction tx(db.require());
            for (int i = 0; i < kDeliveries; ++i) {
                // Zero-padded uids such as dlv000042, distinct for each i.
                const QString uid = QStringLiteral("dlv%1").arg(i, 6, 10, QLatin1Char('0'));
                const JalaliStamp stamp{1402, 1 + i % 12, 1 + i % 28, QStringLiteral("1015"),
                                        QStringLiteral("database")};
                SaveDeliveryArgs args;
                args.uid = uid;
                args.stamp = stamp;
                args.relDir = ArchivePaths::deliveryRelDir(stamp, uid);
                args.fullName = QStringLiteral("مریم کاظمی %1").arg(i);
                args.docNumber = QStringLiteral("1402%1").arg(i);
                args.fingerprintFile = args.relDir + QStringLiteral("/fingerprint.png");
                args.pdfFile = args.relDir + QStringLiteral("/delivery_") + uid + QStringLiteral(".pdf");
                // Fingerprints are 8 to 16 KB and receipts 24 to 64 KB. For example, i = 3 gives
                // 8,192 + 393 = 8,585 and 24,576 + 23,757 = 48,333 bytes.
                const qint64 pngSize = (8 << 10) + (i * 131) % (8 << 10);
                const qint64 pdfSize = (24 << 10) + (i * 7919) % (40 << 10);
                writeFile(ArchivePaths::absolute(root, *args.fingerprintFile), "\x89PNG\r\n", pool, pngSize, {});
                writeFile(ArchivePaths::absolute(root, *args.pdfFile), "%PDF-1.7\n", pool, pdfSize, "\n%%EOF\n");
                db.deliveries().saveDelivery(args);
                bytes += pngSize + pdfSize;
                // Three files per delivery (fingerprint, receipt, meta.json), but bytes counts
                // only the PNG and the PDF.
                files += 3;
            }
            tx.commit();
        }
        // Attachments are staged outside the archive root and deleted afterwards, so copies and
        // backups see only what the letters' save placed in the archive.
        const QString sources = dir.filePath(QStringLiteral("sources"));
        {
            ArchiveSql::Transaction tx(db.require());
            for (int i = 0; i < kLetters; ++i) {
                const QString attachment = sources + QStringLiteral("/scan_%1.pdf").arg(i);
                const qint64 size = (32 << 10) + (i * 7919) % (96 << 10);
                writeFile(attachment, "%PDF-1.7\n", pool, size, "\n%%EOF\n");
                LetterDraft draft;
                // Odd indexes are incoming letters with a given number; even ones are outgoing and
                // numbered automatically.
                draft.kind = i % 2 ? QStringLiteral("in") : QStringLiteral("out");
                draft.autoNumber = !(i % 2);
                draft.numberText = QStringLiteral("%1/%2").arg(i).arg(i % 97 + 1);
                draft.date = JalaliDate{1402, 1 + i % 12, 1 + i % 28};
                draft.timeHm = QStringLiteral("0930");
                draft.party = QStringLiteral("اداره ثبت اسناد %1").arg(i % 40);
                draft.status = QStringLiteral("sent");
                draft.subject = QStringLiteral("استعلام %1").arg(i);
                draft.body = QStringLiteral("متن نامه");
                draft.newAttachmentPaths = {attachment};
                db.letters().save(root, draft);
                bytes += size;
                // Two files per letter, the stored attachment and meta.json; bytes counts only the
                // attachment.
                files += 2;
            }
            tx.commit();
        }
        db.close();
        QDir(sources).removeRecursively();
        FileOperations::install(nullptr);
        syncFileSystem(root);
    }
};

RecordsArchive &records()
{
    static RecordsArchive a;
    return a;
}

// Many documents with small or no videos: two parties each, the first of every
// other document recorded with a video of 48 to 176 KB; each with its meta.json.
struct DocumentsArchive {
    QTemporaryDir dir;
    QString root;
    QString backup;
    qint64 bytes = 0;
    int files = 0;

    DocumentsArchive()
        : dir(QDir::tempPath() + QStringLiteral("/velunor-backup-bench-documents-XXXXXX"))
    {
        root = dir.filePath(QStringLiteral("archive"));
        backup = dir.filePath(QStringLiteral("documents.vlb"));
        const QByteArray pool = noise(1 << 20, 13);
        FileOperations::install(std::make_shared<SeedingOperations>());
        ArchiveDatabase db;
        db.initialize(root);
        db.setMeta(QStringLiteral("v21_bug_fix"), QStringLiteral("true"));
        {
            ArchiveSql::Transaction tx(db.require());
            for (int i = 0; i < kDocuments; ++i) {
                InsertDocumentOptions options;
                options.stamp = JalaliStamp{1402, 1 + i % 12, 1 + i % 28, std::nullopt, QStringLiteral("database")};
                const qint64 id = db.documents().insertDocument(
                    QStringLiteral("1402%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("sale"),
                    {NewParty{QStringLiteral("فروشنده %1").arg(i),
                              QStringLiteral("00%1").arg(i, 8, 10, QLatin1Char('0'))},
                     NewParty{QStringLiteral("خریدار %1").arg(i), std::nullopt}},
                    QStringLiteral("manual"), options);
                // Counts one file per document, its meta.json, plus one more below for each video.
                files += 1;
                // Odd documents get no video.
                if (i % 2)
                    continue;
                const std::optional<DocumentRecord> doc = db.documents().getDocumentById(id);
                const QString video = doc->relDir + QStringLiteral("/party_%1.mp4").arg(i);
                // Videos of 48 KB plus a remainder below 128 KB.
                const qint64 size = (48 << 10) + (qint64(i) * 7919) % (128 << 10);
                writeFile(ArchivePaths::absolute(root, video),
                          QByteArray("\0\0\0\x18"
                                     "ftypmp42",
                                     12),
                          pool, size, QByteArray());
                // Only the first of the two parties is marked recorded.
                db.documents().updatePersonRecorded(doc->people.first().id, video);
                bytes += size;
                files += 1;
            }
            tx.commit();
        }
        db.close();
        FileOperations::install(nullptr);
        syncFileSystem(root);
    }
};

DocumentsArchive &documents()
{
    static DocumentsArchive a;
    return a;
}

// A full backup of the large archive into output, with both key bounds null.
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
    // The lambda runs once, on the first call, with a reporter that discards progress. The
    // backup's result is not checked; the path is returned either way.
    static const QString path = [] {
        TaskReporter reporter([](const OrderedJson &, bool) {});
        ArchiveBackup::run(backupParams(archive().backup), reporter);
        return archive().backup;
    }();
    return path;
}

void copyTree(benchmark::State &state, const QTemporaryDir &dir, const QString &root, qint64 bytes, bool synced)
{
    // The copy goes into the same temporary folder, and so onto the same disk as the source.
    const QString target = dir.filePath(QStringLiteral("copy"));
    for (auto _ : state) {
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), root, target}) != 0)
            state.SkipWithError("cp -r failed");
        if (synced)
            syncFileSystem(target);
        // Removal and sync are untimed, so each iteration starts without the previous copy's files
        // or dirty pages.
        state.PauseTiming();
        QDir(target).removeRecursively();
        syncFileSystem(dir.path());
        state.ResumeTiming();
    }
    // Throughput counts only the PDF and video payload bytes, not the database or other files in
    // the tree.
    state.SetBytesProcessed(state.iterations() * bytes);
}

void copyTree(benchmark::State &state, bool synced)
{
    copyTree(state, archive().dir, archive().root, archive().bytes, synced);
}

void BM_CopyTree(benchmark::State &state) { copyTree(state, false); }
// Three repetitions of a single iteration each. Real time is used because the work happens in the
// cp child process and in disk I/O, not in this process's CPU.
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
    // Written next to the archive, in the same temporary folder.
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

void importInto(benchmark::State &state, const QTemporaryDir &dir, const QString &backup, qint64 bytes)
{
    const QString target = dir.filePath(QStringLiteral("imported"));
    OrderedJson params = OrderedJson::object();
    params["archivePath"] = target.toStdString();
    params["backupPath"] = backup.toStdString();
    TaskReporter reporter([](const OrderedJson &, bool) {});
    for (auto _ : state) {
        const OrderedJson result = ArchiveImport::run(params, reporter);
        // Any nonzero failure count marks the run as an error instead of reporting a time.
        if (result.value("failed", 0) != 0)
            state.SkipWithError("the import counted failures");
        state.PauseTiming();
        QDir(target).removeRecursively();
        syncFileSystem(dir.path());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// backupFile() is evaluated as an argument, before importInto's timing loop starts, so the
// one-time backup is never timed.
void BM_Import(benchmark::State &state) { importInto(state, archive().dir, backupFile(), archive().bytes); }
BENCHMARK(BM_Import)->Name("import")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_CopyRecords(benchmark::State &state)
{
    copyTree(state, records().dir, records().root, records().bytes, false);
    // Reports the file count alongside the time, since per-file cost dominates this archive.
    state.counters["files"] = records().files;
}
BENCHMARK(BM_CopyRecords)
    ->Name("cp -r (records)")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

void BM_CopyRecordsSynced(benchmark::State &state)
{
    copyTree(state, records().dir, records().root, records().bytes, true);
}
BENCHMARK(BM_CopyRecordsSynced)
    ->Name("cp -r, synced (records)")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

// The backup of the records' archive the import runs read, made once.
const QString &recordsBackupFile()
{
    // Same as backupFile, but for the records' archive and its own output path.
    static const QString path = [] {
        OrderedJson p = OrderedJson::object();
        p["archivePath"] = records().root.toStdString();
        p["outputPath"] = records().backup.toStdString();
        p["mode"] = "full";
        p["fromKey"] = nullptr;
        p["toKey"] = nullptr;
        TaskReporter reporter([](const OrderedJson &, bool) {});
        ArchiveBackup::run(p, reporter);
        return records().backup;
    }();
    return path;
}

void BM_ImportRecords(benchmark::State &state)
{
    // The records' backup is made here on first call, outside the timed loop.
    importInto(state, records().dir, recordsBackupFile(), records().bytes);
}
BENCHMARK(BM_ImportRecords)
    ->Name("import (records)")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

void BM_CopyDocuments(benchmark::State &state)
{
    copyTree(state, documents().dir, documents().root, documents().bytes, false);
    state.counters["files"] = documents().files;
}
BENCHMARK(BM_CopyDocuments)
    ->Name("cp -r (documents)")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

void BM_CopyDocumentsSynced(benchmark::State &state)
{
    copyTree(state, documents().dir, documents().root, documents().bytes, true);
}
BENCHMARK(BM_CopyDocumentsSynced)
    ->Name("cp -r, synced (documents)")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

// The backup of the documents' archive the import runs read, made once.
const QString &documentsBackupFile()
{
    // Same once-only backup, for the documents' archive.
    static const QString path = [] {
        OrderedJson p = OrderedJson::object();
        p["archivePath"] = documents().root.toStdString();
        p["outputPath"] = documents().backup.toStdString();
        p["mode"] = "full";
        p["fromKey"] = nullptr;
        p["toKey"] = nullptr;
        TaskReporter reporter([](const OrderedJson &, bool) {});
        ArchiveBackup::run(p, reporter);
        return documents().backup;
    }();
    return path;
}

void BM_ImportDocuments(benchmark::State &state)
{
    // The documents' backup is made here on first call, outside the timed loop.
    importInto(state, documents().dir, documentsBackupFile(), documents().bytes);
}
BENCHMARK(BM_ImportDocuments)
    ->Name("import (documents)")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
    // Archives are built lazily inside the benchmarks. Their temporary folders are removed when
    // the statics are destroyed after main returns.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
