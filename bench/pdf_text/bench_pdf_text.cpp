// Reading a document's text from a 3-page PDF as the add-from-PDF flow does:
// velunor-worker started, the PDF read by it, its answer taken, the text
// normalised and the document id and parties found. Also reported per page.

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

#include "core_archive/pdf_text.h"
#include "platform/worker_process.h"
#include "videoArchive/pdf_document_text.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

constexpr int kPages = 3;

QString pdfPath()
{
    return QDir::tempPath() + u"/velunor-bench-pdf-text-%1.pdf"_s.arg(QCoreApplication::applicationPid());
}

// Three pages of a notarial document: about 30 lines each, the id and a party on
// the first page, a party on the second.
void writePdf()
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(VELUNOR_FONT_FILE));
    const QString family = QFontDatabase::applicationFontFamilies(id).value(0);
    QPdfWriter writer(pdfPath());
    QPainter painter(&writer);
    painter.setFont(QFont(family, 11));
    const int width = writer.width();
    for (int page = 0; page < kPages; ++page) {
        if (page > 0)
            writer.newPage();
        QStringList lines;
        if (page == 0)
            lines << u"شناسه سند: ۱۴۰۲۱۲۳۴۵۶۷۸"_s << u"نام: سارا"_s << u"نام خانوادگی: فلاح"_s;
        if (page == 1)
            lines << u"نام خانوادگی: رضایی"_s << u"نام: علی"_s;
        while (lines.size() < 30)
            lines
                << u"بند %1: متن سند که طرفین آن را خوانده و پذیرفته‌اند و امضا می‌کنند."_s
                       .arg(lines.size());
        int y = 300;
        for (const QString &line : lines) {
            painter.drawText(QRect(0, y, width - 300, 300), Qt::AlignRight | Qt::AlignAbsolute, line);
            y += 380;
        }
    }
}

void BM_pdf_text_three_pages(benchmark::State &state)
{
    QElapsedTimer clock;
    qint64 elapsedNs = 0;
    for (auto _ : state) {
        clock.start();
        QFuture<QString> f = PdfText::read(pdfPath());
        while (!f.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const PdfReview review = reviewFromText(normalizePdfText(f.result()));
        elapsedNs += clock.nsecsElapsed();
        if (review.docId != u"140212345678"_s || review.names.size() != 2) {
            state.SkipWithError("the document's id or parties were not found");
            return;
        }
        benchmark::DoNotOptimize(review);
    }
    state.counters["ms_per_page"] = double(elapsedNs) / 1e6 / (double(state.iterations()) * kPages);
}
// The worker runs in another process: wall-clock time, not this thread's CPU time.
BENCHMARK(BM_pdf_text_three_pages)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    WorkerProcess::setProgram(QStringLiteral(VELUNOR_WORKER_PATH));
    writePdf();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QFile::remove(pdfPath());
    return 0;
}
