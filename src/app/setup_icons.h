#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace velunor {

// Line icons of the start-up screen and the update dialog, drawn in code so the
// program carries no icon font.
enum class SetupIcon {
    Check,
    Exclamation,
    WifiOff,
    CloudSync,
    Shield,
    LightBulb,
    Error,
    Timer,
    Refresh,
    Download,
};

QPixmap setupIconPixmap(SetupIcon icon, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon setupIcon(SetupIcon icon, const QColor &color, int size = 20);

} // namespace velunor

#include <QVariantAnimation>
#include <QWidget>

namespace velunor {

// A turning arc, shown while something is under way.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(const QColor &color, int size, QWidget *parent = nullptr);
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    QVariantAnimation m_turn;
};

} // namespace velunor
