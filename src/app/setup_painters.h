#pragma once

#include <QColor>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

namespace velunor {

class BusySpinner;

// The painted pieces of the start-up screen, apart from its step machine: the
// backdrop, the brand panel and the rows of the step list, and their colours.
namespace SetupPalette {
QColor primary();
QColor text();
QColor green();
QColor amber();
QColor red();
QColor pending();
QColor withAlpha(QColor color, int alpha);
} // namespace SetupPalette

// Soft blue page with two blurred circles behind everything.
class SetupBackdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override;
};

// The blue brand panel with its rings and the pulsing logo card.
class SetupBrandPanel : public QWidget {
public:
    explicit SetupBrandPanel(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPixmap m_logo;
    QVariantAnimation m_pulse;
};

// One line of the step list: its number, spinner or mark, label and colour.
class SetupStepRow : public QWidget {
public:
    enum State { Pending, Active, ActiveError, Done };

    SetupStepRow(int index, const QString &label, QWidget *parent);

    void setState(State state);
    State state() const { return m_state; }

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    QRectF markRect() const;
    void placeSpinner();
    static QColor colourOf(State s);

    int m_index;
    QString m_label;
    State m_state = Pending;
    QVariantAnimation m_colour;
    QColor m_current;
    QColor m_target;
    BusySpinner *m_spinner;
};

} // namespace velunor
