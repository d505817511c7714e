// velunor-test-worker: velunor-worker's archive-task mode with extra actions that
// the runner and kill-loop tests drive (bursts of progress, a stall, a crash,
// a task that writes files and rows), and the pdf-text action with a reader that
// stalls or crashes. The maintenance tasks are the real ones.
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "core_archive/archive_backup.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_import.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_task_worker.h"
#include "core_archive/atomic_file.h"
#include "core_archive/jalali_stamp.h"
#include "core_archive/pdf_text.h"
#include "platform/file_operations.h"
#include "platform/thread_exit.h"
#include "test_worker_actions.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace velunor;

namespace {

// Ends the worker the way a crash does on each system: on Windows std::abort
// is an ordinary exit with code 3, an access violation's code is a crash.
[[noreturn]] void crashNow()
{
#ifdef Q_OS_WIN
    TerminateProcess(GetCurrentProcess(), 0xC0000005);
#endif
    std::abort();
}

OrderedJson echo(const OrderedJson &params, TaskReporter &reporter)
{
    reporter.send({QStringLiteral("پژواک"), QString(), 0, 0, 0, 0}, true);
    OrderedJson data = OrderedJson::object();
    data["params"] = params;
    return data;
}

// Forced reports at the ends, `count` ordinary ones in between as fast as they come.
OrderedJson burst(const OrderedJson &params, TaskReporter &reporter)
{
    const qint64 count = TaskParams::integer(params, "count").value_or(1000);
    reporter.send({QStringLiteral("آغاز"), QString(), 0, count, 0, 0}, true);
    for (qint64 i = 1; i <= count; ++i) {
        reporter.send({QStringLiteral("آغاز"), QString::number(i), i, count, 0, 0});
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    reporter.send({QStringLiteral("پایان"), QString(), count, count, 0, 0}, true);
    OrderedJson data = OrderedJson::object();
    data["sent"] = count;
    return data;
}

[[noreturn]] OrderedJson stall(const OrderedJson &, TaskReporter &reporter)
{
    reporter.send({QStringLiteral("در انتظار"), QString(), 0, 0, 0, 0}, true);
    for (;;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

[[noreturn]] OrderedJson crash(const OrderedJson &, TaskReporter &reporter)
{
    reporter.send({QStringLiteral("پیش از خرابی"), QString(), 0, 0, 0, 0}, true);
    crashNow();
}

OrderedJson fail(const OrderedJson &, TaskReporter &) { throw std::runtime_error("disk on fire"); }

OrderedJson refuse(const OrderedJson &params, TaskReporter &)
{
    throw TaskRefusal(TaskParams::text(params, "message"));
}

// Writes `count` small PDFs into one month folder with their rows: each file
// first under a temporary name, then its row. A re-run adds what is missing.
OrderedJson writePdfs(const OrderedJson &params, TaskReporter &reporter)
{
    const QString root = TaskParams::text(params, "archivePath");
    const qint64 count = TaskParams::integer(params, "count").value_or(10);
    // The task owns its connection to the index for as long as it runs.
    ArchiveDatabase db;
    db.initialize(root);
    const QString folder = root + QStringLiteral("/pdf/1403/1403-01");
    QDir().mkpath(folder);
    qint64 written = 0;
    reporter.send({QStringLiteral("نوشتن"), QString(), 0, count, 0, 0}, true);
    for (qint64 i = 0; i < count; ++i) {
        const QString name = QStringLiteral("140301%1_%2.pdf").arg(i % 28 + 1, 2, 10, QLatin1Char('0')).arg(i);
        if (db.pdfs().pdfExists(name))
            continue;
        const QByteArray bytes = test::samplePdfBytes(name, 4096 + int(i) * 64);
        AtomicFile::write(folder + QLatin1Char('/') + name, bytes);
        db.pdfs().upsertPdf(name, bytes.size(), QStringLiteral("pdf/1403/1403-01/") + name, QStringLiteral("test"),
                            ArchivePaths::stampFromPdfName(name));
        ++written;
        reporter.send({QStringLiteral("نوشتن"), name, i + 1, count, 0, 0});
    }
    db.close();
    OrderedJson data = OrderedJson::object();
    data["written"] = written;
    return data;
}

// The file steps of the worker, ending the process at once (as a kill does) at
// the `nth` step that puts files in place, a rename or a batch's sync: just
// before it, or just after it when `after`.
class EndingFileOperations : public FileOperations {
public:
    EndingFileOperations(qint64 nth, bool after)
        : m_nth(nth)
        , m_after(after)
    {
    }

    bool rename(const QString &from, const QString &to, QString *error) override
    {
        return step([&] { return FileOperations::rename(from, to, error); });
    }
    bool syncFiles(const QStringList &paths, QString *error) override
    {
        return step([&] { return FileOperations::syncFiles(paths, error); });
    }

private:
    template<typename Step>
    bool step(const Step &run)
    {
        const bool last = ++m_steps == m_nth;
        if (last && !m_after)
            std::_Exit(137);
        const bool ok = run();
        if (last)
            std::_Exit(137);
        return ok;
    }

    qint64 m_nth;
    bool m_after;
    qint64 m_steps = 0;
};

// Runs the real task `action` ("import" or "backup") with `params`, ended at the
// step `nth` (renames and syncs), `after` it or before it. A run with fewer such
// steps answers as the task does.
OrderedJson endAtRename(const OrderedJson &params, TaskReporter &reporter)
{
    const QString action = TaskParams::text(params, "action");
    FileOperations::install(std::make_shared<EndingFileOperations>(TaskParams::integer(params, "nth").value_or(1),
                                                                   TaskParams::isTrue(params, "after")));
    const OrderedJson taskParams = params.value("params", OrderedJson::object());
    if (action == QStringLiteral("import"))
        return ArchiveImport::run(taskParams, reporter);
    if (action == QStringLiteral("backup"))
        return ArchiveBackup::run(taskParams, reporter);
    throw TaskRefusal(QStringLiteral("unknown action"));
}

// The pdf-text action with a reader that never ends or crashes the worker.
class FaultyPdfReader final : public PdfTextExtractor {
public:
    explicit FaultyPdfReader(QString mode)
        : m_mode(std::move(mode))
    {
    }
    QString extract(const QByteArray &) override
    {
        if (m_mode == QStringLiteral("crash"))
            crashNow();
        for (;;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

private:
    QString m_mode;
};

} // namespace

int main(int argc, char **argv)
{
    ThreadExit::orderCleanup(); // as velunor-worker
    QCoreApplication app(argc, argv);
    ArchiveTaskWorker::registerTask(QStringLiteral("test.echo"), echo);
    ArchiveTaskWorker::registerTask(QStringLiteral("test.burst"), burst);
    ArchiveTaskWorker::registerTask(QStringLiteral("test.stall"), stall);
    ArchiveTaskWorker::registerTask(QStringLiteral("test.crash"), crash);
    ArchiveTaskWorker::registerTask(QStringLiteral("test.throw"), fail);
    ArchiveTaskWorker::registerTask(QStringLiteral("test.refuse"), refuse);
    ArchiveTaskWorker::registerTask(QStringLiteral("test.writePdfs"), writePdfs);
    ArchiveTaskWorker::registerTask(QStringLiteral("test.endAtRename"), endAtRename);
    const QStringList args = QCoreApplication::arguments().mid(1);
    // `pdf-text-fault stall|crash|none pdf-text`; "none" is a build without a reader.
    if (args.value(0) == QStringLiteral("pdf-text-fault") && args.size() == 3
        && args.at(2) == QStringLiteral("pdf-text")) {
        FaultyPdfReader reader(args.at(1));
        return PdfText::runWorker(args.at(1) == QStringLiteral("none") ? nullptr : &reader);
    }
    if (args.value(0) == QStringLiteral("archive-task") && args.size() == 2)
        ArchiveTaskWorker::runFromStandardIo(args.at(1));
    return 2;
}
