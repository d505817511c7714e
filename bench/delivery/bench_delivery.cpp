// One delivery save: receipt with fonts, hashes, file writes and the index row.
#include "core_archive/archive_database.h"
#include "delivery/delivery_service.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

using namespace velunor;
using namespace Qt::Literals::StringLiterals;

namespace {

void BM_DeliverySave(benchmark::State &state)
{
    QTemporaryDir dir;
    ArchiveDatabase db;
    const QString root = dir.filePath(u"archive"_s);
    // The same root goes into the request below, so each save's index row is written into this
    // database.
    db.initialize(root);
    // A grayscale image whose pixels vary with position, so the request carries a real PNG to
    // process.
    QImage image(320, 480, QImage::Format_Grayscale8);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 320; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, 0, 0));
    DeliveryService::SaveRequest r;
    r.root = root;
    r.jy = 1403;
    r.jm = 5;
    r.jd = 9;
    r.docNumber = u"12345"_s;
    r.fullName = u"سارا احمدی"_s;
    r.officeTitle = u"دفترخانه ۱۲"_s;
    r.timeHm = u"0905"_s;
    // The PNG is encoded into r.png once, before timing, so the timed loop measures only the save.
    QBuffer buffer(&r.png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Hands the benchmark's one ArchiveDatabase to every save, so each iteration writes its index
    // row through the same connection.
    const auto index = [&db](const std::function<void(ArchiveDatabase &)> &work) { work(db); };
    for (auto _ : state)
        DeliveryService::saveWith(r, index);
    db.close();
}
BENCHMARK(BM_DeliverySave)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QGuiApplication is built, so the benchmark runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
