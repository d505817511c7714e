#pragma once

#include <QColor>
#include <QWidget>

namespace velunor {

// One line of plain text that ends in an ellipsis when it does not fit.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColor(const QColor &color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
    QColor m_color = QColor(0x1F, 0x29, 0x37);
};

} // namespace velunor
