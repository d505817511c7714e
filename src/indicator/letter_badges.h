#pragma once

#include <QColor>
#include <QLabel>

namespace velunor {

// The colour of a letter kind: "out" indigo, anything else teal.
QColor letterKindColor(const QString &kind);
// The colour of a status; grey for a value outside the six.
QColor letterStatusColor(const QString &status);

// The kind label in bold in its colour, on a pale tint with a thin border.
class KindBadge : public QLabel {
    Q_OBJECT
public:
    explicit KindBadge(const QString &kind, QWidget *parent = nullptr);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// The status label in semi-bold in its colour, on a pale tint shaped as a pill.
class StatusChip : public QLabel {
    Q_OBJECT
public:
    explicit StatusChip(const QString &status, QWidget *parent = nullptr);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

} // namespace velunor
