// velunor-worker: runs long archive tasks, fingerprint capture and the reading
// of PDF text apart from the user interface. Parameters arrive as JSON on standard input; progress and one
// result leave as JSON lines on standard output.
#include "core/fingerprint_worker.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include "core_archive/archive_task_worker.h"
#include "core_archive/pdf_text_engine.h"
#include "platform/thread_exit.h"

int main(int argc, char **argv)
{
    // Before any thread_local is used: threads end cleanly.
    if (!velunor::ThreadExit::orderCleanup())
        qWarning("velunor-worker: the thread-exit clean-up order could not be set");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velunor-worker"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELUNOR_VERSION));
    const QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream out(stdout);
    if (args.value(0) == QStringLiteral("version") || args.value(0) == QStringLiteral("--version")) {
        out << QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("version")},
                                         {QStringLiteral("version"), QStringLiteral(VELUNOR_VERSION)}})
                   .toJson(QJsonDocument::Compact)
            << Qt::endl;
        return 0;
    }
    if (args.value(0).startsWith(QStringLiteral("fingerprint-")))
        return velunor::fingerprint::runWorkerCommand(args.value(0));
    if (args.value(0) == QStringLiteral("pdf-text") && args.size() == 1)
        return velunor::PdfText::runWorker(velunor::makePdfTextExtractor().get());
    if (args.value(0) == QStringLiteral("archive-task") && args.size() == 2)
        velunor::ArchiveTaskWorker::runFromStandardIo(args.at(1));
    QTextStream(stderr) << "velunor-worker: unknown command: " << args.join(QLatin1Char(' ')) << Qt::endl;
    return 2;
}
