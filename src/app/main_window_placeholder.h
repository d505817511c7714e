#pragma once

#include <QWidget>

namespace velunor {

// Shown until the start-up screen exists.
class Setupwidget : public QWidget {
    Q_OBJECT
public:
    explicit Setupwidget(QWidget *parent = nullptr);
};

} // namespace velunor
