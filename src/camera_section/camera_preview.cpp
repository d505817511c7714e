/*
 * Draws a camera's live picture and makes the blurred backdrop shown behind it. LivePreview keeps
 * the latest frame, an optional backdrop and a width-over-height ratio; each setter stores its
 * value and schedules a repaint. paintEvent hands all three to the static paint, which fills
 * black, stretches the backdrop over the whole area and draws the frame into pictureRect.
 * grabLayer renders the frame at that same rectangle's size, and blurredBackdrop turns such a
 * still into a darkened two-pass Gaussian blur, so a caller can grab a still, blur it and pass the
 * result back to setBackdrop.
 */
#include "camera_section/camera_preview.h"

#include <cmath>
#include <vector>

#include <QPainter>

namespace velunor {

LivePreview::LivePreview(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("previewLayer"));
    // paint fills the whole rectangle with black first, so Qt need not clear the widget before
    // each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LivePreview::setFrame(const QImage &frame)
{
    m_frame = frame;
    update();
}

void LivePreview::clearFrame()
{
    m_frame = QImage();
    update();
}

void LivePreview::setAspectRatio(double widthOverHeight)
{
    // A ratio that is not above zero falls back to 16:9, so pictureRect never gets a zero or
    // negative aspect from here.
    m_aspect = widthOverHeight > 0 ? widthOverHeight : 16.0 / 9.0;
    update();
}

void LivePreview::setBackdrop(const QImage &backdrop)
{
    m_backdrop = backdrop;
    update();
}

QRect LivePreview::pictureRect(const QRect &area, double aspect)
{
    if (area.isEmpty() || aspect <= 0)
        return {};
    int width = area.width();
    // Fit to the width first: a 1000 × 1000 area at 16/9 gives 1000 × 563. In a 1000 × 400 area
    // 563 is too tall, so the height stays 400 and the width becomes round(400 × 16/9) = 711,
    // centred with (1000 − 711) / 2 = 144 on the left.
    int height = int(std::lround(width / aspect));
    if (height > area.height()) {
        height = area.height();
        width = int(std::lround(height * aspect));
    }
    return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
}

QImage LivePreview::grabLayer() const
{
    const QRect picture = pictureRect(rect(), m_aspect);
    if (m_frame.isNull() || picture.isEmpty())
        return {};
    QImage still(picture.size(), QImage::Format_ARGB32_Premultiplied);
    still.setDevicePixelRatio(1);
    QPainter painter(&still);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(still.rect(), m_frame);
    return still;
}

void LivePreview::paint(QPainter &painter, const QRect &area, const QImage &frame, const QImage &backdrop,
                        double aspect)
{
    painter.fillRect(area, Qt::black);
    if (!backdrop.isNull())
        painter.drawImage(area, backdrop);
    if (!frame.isNull())
        painter.drawImage(pictureRect(area, aspect), frame);
}

void LivePreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), m_frame, m_backdrop, m_aspect);
}

namespace {

std::vector<float> gaussianKernel(double sigma)
{
    // Three sigma on each side: sigma 7 gives radius 21 and 43 taps, normalised to sum 1 below.
    const int radius = int(std::ceil(sigma * 3));
    std::vector<float> kernel(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double v = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[i + radius] = float(v);
        sum += v;
    }
    for (float &v : kernel)
        v = float(v / sum);
    return kernel;
}

// One pass along rows (horizontal) or columns, edges clamped.
QImage blurPass(const QImage &source, const std::vector<float> &kernel, bool horizontal)
{
    const int radius = int(kernel.size() / 2);
    const int w = source.width();
    const int h = source.height();
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            for (int k = -radius; k <= radius; ++k) {
                const int sx = horizontal ? std::clamp(x + k, 0, w - 1) : x;
                const int sy = horizontal ? y : std::clamp(y + k, 0, h - 1);
                const QRgb p = reinterpret_cast<const QRgb *>(source.constScanLine(sy))[sx];
                const float f = kernel[k + radius];
                a += f * qAlpha(p);
                r += f * qRed(p);
                g += f * qGreen(p);
                b += f * qBlue(p);
            }
            dst[x] = qRgba(int(r + 0.5f), int(g + 0.5f), int(b + 0.5f), int(a + 0.5f));
        }
    }
    return out;
}

} // namespace

QImage blurredBackdrop(const QImage &still)
{
    if (still.isNull())
        return {};
    const QImage source = still.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::vector<float> kernel = gaussianKernel(7.0);
    QImage blurred = blurPass(blurPass(source, kernel, true), kernel, false);
    QPainter painter(&blurred);
    painter.fillRect(blurred.rect(), QColor(0, 0, 0, 128));
    return blurred;
}

} // namespace velunor
