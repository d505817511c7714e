#pragma once

#include <QDialog>

class QPushButton;

namespace velunor {

// A modal dialog drawn as a rounded panel over a dimmed copy of its parent window:
// a click on the dimmed part, like the Escape key, closes it with no answer.
// Without a parent it is only the panel.
class BarrierDialog : public QDialog {
    Q_OBJECT
public:
    explicit BarrierDialog(QWidget *parent, qreal cornerRadius);

    // Lay the dialog's content out on this widget.
    QWidget *panel() const { return m_panel; }
    bool hasBarrier() const { return m_hasBarrier; }

protected:
    // A button of the dialog's action row; `variant` ("text" or "filled") picks its theme style.
    QPushButton *actionButton(const QString &name, const QString &text, const QString &variant);

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_panel;
    bool m_hasBarrier;
};

} // namespace velunor
