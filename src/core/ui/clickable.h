#pragma once

#include <functional>

#include <QWidget>

namespace velunor {

// A widget that runs an action when a left click is released on it, with the hand
// cursor; it paints the background its style sheet gives it.
class Clickable : public QWidget {
public:
    explicit Clickable(std::function<void()> onClick, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onClick;
};

} // namespace velunor
