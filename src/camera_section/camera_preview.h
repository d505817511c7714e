#pragma once

#include <QImage>
#include <QWidget>

class QPainter;

namespace velunor {

// The live picture of a camera: the backdrop (when there is one) stretched over
// the whole area, and over it the latest frame, centred at the preview's aspect
// ratio.
class LivePreview : public QWidget {
    Q_OBJECT
public:
    explicit LivePreview(QWidget *parent = nullptr);

    void setFrame(const QImage &frame);
    void clearFrame();
    void setAspectRatio(double widthOverHeight);
    void setBackdrop(const QImage &backdrop);
    QImage backdrop() const { return m_backdrop; }
    bool hasFrame() const { return !m_frame.isNull(); }

    // The picture area, centred in `area` at `aspect` (width over height).
    static QRect pictureRect(const QRect &area, double aspect);
    // What the image layer shows now, at pixel ratio 1 (null without a frame).
    QImage grabLayer() const;
    static void paint(QPainter &painter, const QRect &area, const QImage &frame, const QImage &backdrop, double aspect);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_frame;
    QImage m_backdrop;
    double m_aspect = 16.0 / 9.0;
};

// The backdrop made from a still: a Gaussian blur of sigma 7 in both
// directions, then black at alpha 128 over all of it.
QImage blurredBackdrop(const QImage &still);

} // namespace velunor
