#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;

namespace velunor {

class BusySpinner;

namespace VpnColors {
inline constexpr QRgb Orange = 0xFFEA580C;
inline constexpr QRgb Green = 0xFF16A34A;
inline constexpr QRgb Red = 0xFFDC2626;
inline constexpr QRgb Grey = 0xFF64708A;
inline constexpr QRgb Lime = 0xFF65A30D;
inline constexpr QRgb Blue = 0xFF2563EB;
inline constexpr QRgb CancelFill = 0xFF25314B;
} // namespace VpnColors

// An expanding ring that fades as it grows, repeated every 1600 ms while it exists.
class PulseRings : public QWidget {
    Q_OBJECT
public:
    PulseRings(const QColor &color, int size, QWidget *parent = nullptr);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QVariantAnimation m_controller;
};

// The round power button of the VPN page with its halos, its pulse while busy,
// its spinner and the small cancel button.
class VpnPowerButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int Size = 156;

    explicit VpnPowerButton(QWidget *parent = nullptr);

    // `busy` shows the pulse, `spinning` the spinner instead of the power symbol.
    void setState(const QColor &color, bool busy, bool spinning, bool cancelShown);

    QColor color() const { return m_target; }
    bool isSpinning() const;
    PulseRings *pulseRings() const { return m_rings; }
    QAbstractButton *button() const { return m_button; }
    QAbstractButton *cancelButton() const { return m_cancel; }

signals:
    void tapped();
    void cancelTapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_shown;
    QColor m_target;
    QVariantAnimation m_fade;
    QPointer<PulseRings> m_rings;
    QAbstractButton *m_button;
    BusySpinner *m_spinner;
    QAbstractButton *m_cancel;
};

// A small rounded label: a dot and a text in one colour on a light tint of it.
class TintedPill : public QFrame {
    Q_OBJECT
public:
    TintedPill(int dotSize, bool bold, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;
    // With `animate` the colour moves to the new one over 300 ms.
    void setColor(const QColor &color, bool animate = false);
    QColor color() const { return m_target; }

private:
    void apply(const QColor &color);

    QLabel *m_dot;
    QLabel *m_label;
    QColor m_target;
    QVariantAnimation m_fade;
};

// The badge of a server tile, by its status key.
struct ServerBadgeLook {
    QString label;
    QColor color;
};
ServerBadgeLook serverBadgeLook(const QString &status);

} // namespace velunor
