#pragma once

#include <QUuid>
#include <QWidget>

namespace velunor {

// The outermost widget and the program's window. Its key is made once and never
// changes; a restart replaces the screens inside, never this widget.
class RestartWidget : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `child`.
    explicit RestartWidget(QWidget *child, QWidget *parent = nullptr);

    QUuid key() const { return m_key; }
    QWidget *child() const { return m_child; }

private:
    const QUuid m_key;
    QWidget *m_child;
};

} // namespace velunor
