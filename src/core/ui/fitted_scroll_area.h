#pragma once

#include <QScrollArea>

namespace velunor {

// A vertically scrolling column whose preferred size is its whole content: a dialog
// built around it grows with the content until it reaches its own maximum or the
// window's height, and only then does the column scroll. Its width keeps room for
// the vertical scroll bar, so a bar that appears never covers the content.
class FittedScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit FittedScrollArea(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace velunor
