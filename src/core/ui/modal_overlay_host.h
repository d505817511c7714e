#pragma once

#include <QDialog>
#include <QPixmap>

#include <functional>

class QPushButton;

namespace velunor {

// An in-window modal dialog: a rounded panel in the middle of a dimmed barrier that
// covers the parent's whole window and follows it when it moves or resizes. The
// barrier is a dimmed picture of the window taken when the dialog shows (and on a
// resize), painted opaque, so it looks the same with or without a compositor. Whether
// a click on the barrier or the Escape key closes it (with no answer) is the
// dialog's own choice, and may change while it is open (for example while saving).
// The panel keeps EdgeGap pixels from the window's edges. Without a parent it is only the panel.
class ModalOverlayHost : public QDialog {
    Q_OBJECT
public:
    struct Dismissal {
        bool onBarrierClick = true;
        bool onEscape = true;
    };
    static constexpr Dismissal Dismissible{true, true};
    static constexpr Dismissal EscapeOnly{false, true};
    static constexpr Dismissal Fixed{false, false};

    ModalOverlayHost(QWidget *parent, qreal cornerRadius, Dismissal dismissal = Dismissible);

    // Lay the dialog's content out on this widget.
    QWidget *panel() const { return m_panel; }
    bool hasBarrier() const { return m_hasBarrier; }
    Dismissal dismissal() const { return m_dismissal; }
    void setDismissal(Dismissal dismissal) { m_dismissal = dismissal; }

    static constexpr QRgb BarrierColor = 0x8A000000;
    static constexpr int EdgeGap = 12;

    // Shows `content`, a dialog made to be a window of its own (Qt's file dialog), on
    // the panel of a host over `parent`'s window instead: Escape closes it, a click
    // outside does not. The host closes with the content's result and is deleted then;
    // closing the host rejects the content. The panel asks for `preferredSize`, less
    // where the window is smaller.
    static ModalOverlayHost *present(QDialog *content, QWidget *parent, QSize preferredSize);

    // The open dialog drawn over all others that cover `window` (one opened over such
    // a dialog counts), or nullptr when none covers it.
    static ModalOverlayHost *topmostOver(const QWidget *window);

    // Opens `dialog`, deleted once closed, and hands its result() to `done` when it finishes.
    template<typename Dialog, typename Result>
    static Dialog *openAsking(Dialog *dialog, std::function<void(Result)> done)
    {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)] {
            if (done)
                done(dialog->result());
        });
        dialog->open();
        return dialog;
    }

    void setVisible(bool visible) override;

protected:
    // A button of the dialog's action row; `variant` ("text" or "filled") picks its theme style.
    QPushButton *actionButton(const QString &name, const QString &text, const QString &variant);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void coverParentWindow(bool takePicture);

    QWidget *m_panel;
    QWidget *m_window = nullptr;
    QSize m_preferredPanelSize;
    QPixmap m_backdrop;
    quint64 m_shownOrder = 0;
    bool m_grabbing = false;
    bool m_hasBarrier;
    Dismissal m_dismissal;
};

} // namespace velunor
