#pragma once

#include <functional>
#include <QDateTime>
#include <QFrame>
#include <QTimer>

#include "core/ui/menu_icons.h"

class QLabel;

namespace velunor {

// Small pieces shared by the dashboard's cards.
namespace DashboardParts {

inline constexpr QRgb Blue = 0xFF1976D2;

// White card, radius 16, thin light-blue border, soft shadow.
void decorate(QFrame *frame);
QFrame *card(QWidget *parent);
// A rounded square with a faint blue fill and the icon in blue.
QLabel *iconBadge(MenuIcon icon, QWidget *parent, int size = 36);
// Icon badge, bold 15 px title on one line, then the trailing control.
QWidget *cardHeader(MenuIcon icon, const QString &title, QWidget *trailing, QWidget *parent);

} // namespace DashboardParts

// A small turning arc, shown while something loads.
class BusyIndicator : public QWidget {
public:
    explicit BusyIndicator(int size, const QColor &color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QColor m_color;
    QTimer m_timer;
    int m_angle = 0;
};

// Justified text cut with an ellipsis after as many lines as the height allows
// (the height ÷ 20.4, at least one line).
class ClampedText : public QWidget {
public:
    ClampedText(const QString &text, QWidget *parent = nullptr);
    int maxLines() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
};

// The VPN card: power button, connection clock, state pill, brand and flag.
class DashboardVpnCard : public QFrame {
public:
    DashboardVpnCard(std::function<void()> onPower, QWidget *parent = nullptr);
    void setConnected(bool connected);
    void setSeconds(qint64 seconds);
    QString stateText() const;
    QString timeText() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QWidget *m_power = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_wifi = nullptr;
    QLabel *m_state = nullptr;
    bool m_connected = false;
};

// The clock card: time and Jalali date of the moment, redrawn when the minute turns.
class DashboardClockCard : public QFrame {
public:
    explicit DashboardClockCard(QWidget *parent = nullptr);
    QString timeText() const;
    QString dateText() const;
    QDateTime shownTime() const { return m_now; }
    void tick();

private:
    void showNow();
    QDateTime m_now;
    QTimer m_timer;
    QLabel *m_time = nullptr;
    QLabel *m_date = nullptr;
};

} // namespace velunor
