// The live preview: one 1280 × 720 camera frame converted to a picture and
// painted over the recorder's preview area (goal: under 10 ms a frame).
#include <benchmark/benchmark.h>

#include <cstring>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include "camera_section/camera_preview.h"
#include "camera_section/qt_camera_facility.h"

using namespace velunor;

namespace {

// A frame as webcams deliver it: planar Y with interleaved UV (NV12), or packed YUYV.
QVideoFrame cameraFrame(QVideoFrameFormat::PixelFormat pixelFormat)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(1280, 720), pixelFormat));
    frame.map(QVideoFrame::WriteOnly);
    for (int plane = 0; plane < frame.planeCount(); ++plane) {
        uchar *bits = frame.bits(plane);
        const int size = frame.mappedBytes(plane);
        for (int i = 0; i < size; ++i)
            bits[i] = uchar((i * 7 + plane * 31) & 0xFF);
    }
    frame.unmap();
    return frame;
}

void paintFrame(benchmark::State &state, QVideoFrameFormat::PixelFormat pixelFormat)
{
    // The recorder's preview area in a 1280 × 800 window, under the 56 high app bar.
    QImage screen(1280, 744, QImage::Format_ARGB32_Premultiplied);
    const QImage backdrop = blurredBackdrop(previewImage(cameraFrame(pixelFormat)));
    for (auto _ : state) {
        // A frame keeps its converted picture: every round converts a new one.
        state.PauseTiming();
        const QVideoFrame frame = cameraFrame(pixelFormat);
        state.ResumeTiming();
        const QImage picture = previewImage(frame);
        QPainter painter(&screen);
        LivePreview::paint(painter, screen.rect(), picture, backdrop, 16.0 / 9.0);
        painter.end();
        benchmark::DoNotOptimize(screen.constBits());
    }
}

void BM_PreviewNv12(benchmark::State &state) { paintFrame(state, QVideoFrameFormat::Format_NV12); }
void BM_PreviewYuyv(benchmark::State &state) { paintFrame(state, QVideoFrameFormat::Format_YUYV); }

BENCHMARK(BM_PreviewNv12)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PreviewYuyv)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
