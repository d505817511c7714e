#pragma once

#include <optional>

#include <QColor>
#include <QWidget>

namespace velunor {

// The frame of a full window page: the program's own title bar (close hides the
// window to the tray, minimise, drag to move; no maximise) above the page body.
class LVScaffold : public QWidget {
    Q_OBJECT
public:
    static constexpr int TitleBarHeight = 35;
    static constexpr int WindowButtonWidth = 46;

    // Without a background colour the theme's page background shows.
    explicit LVScaffold(QWidget *body, std::optional<QColor> background = std::nullopt, QWidget *parent = nullptr);

    QWidget *body() const { return m_body; }
    QColor background() const { return m_background; }
    // "ولونور - نسخه " and the version in Persian digits.
    static QString titleText();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildTitleBar();

    QWidget *m_body;
    QColor m_background;
};

// A window's own title bar area: pressing and moving on it lets the system move
// the window (the window has no system title bar).
class WindowDragArea : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragArea(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPoint m_pressPos;
    bool m_pressed = false;
};

// A rounded, lightly framed card. The child sits on an inner layer clipped to the
// rounded frame, so its hover and press effects never paint past the corners.
class CardFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal OuterRadius = 12.0;
    static constexpr qreal InnerRadius = 10.5;

    CardFrame(QWidget *child, qreal borderWidth, int padding, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    QWidget *innerLayer() const { return m_inner; }
    qreal borderWidth() const { return m_borderWidth; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_child;
    QWidget *m_inner;
    qreal m_borderWidth;
};

// A card with 16 of inner padding and a 1.5 border.
class LVCard : public CardFrame {
    Q_OBJECT
public:
    explicit LVCard(QWidget *child, QWidget *parent = nullptr);
};

// A card without padding and a 1.0 border; the child brings its own padding.
class LVCard2 : public CardFrame {
    Q_OBJECT
public:
    explicit LVCard2(QWidget *child, QWidget *parent = nullptr);
};

} // namespace velunor
