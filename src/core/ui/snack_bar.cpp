#include "core/ui/snack_bar.h"

#include <QEvent>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/ui/floating_toolbar_host.h"
#include "core/ui/modal_overlay_host.h"

namespace velunor {

namespace {

const QString kObjectName = QStringLiteral("snackBar");
const QString kMessagesName = QStringLiteral("snackBarMessages");
constexpr int kMargin = 16;
constexpr int kPagerGap = 8;

struct Waiting {
    QString text;
    QColor background;
    int durationMs;
};

// The messages of one area: the one shown (perhaps drawn on a dialog over the area)
// and those waiting, each shown when the one before it is gone.
class Messages : public QObject {
public:
    explicit Messages(QWidget *area)
        : QObject(area)
    {
        setObjectName(kMessagesName);
    }

    QPointer<QLabel> shown;
    QList<Waiting> waiting;

    void follow(QLabel *label)
    {
        shown = label;
        connect(label, &QObject::destroyed, this, [this, label] {
            if (shown == label)
                showNext();
        });
    }

    void showNext();
};

Messages *messagesOf(QWidget *area, bool make)
{
    auto *messages = area->findChild<Messages *>(kMessagesName, Qt::FindDirectChildrenOnly);
    if (!messages && make)
        messages = new Messages(area);
    return messages;
}

// Where a message of `area` is drawn: on the topmost dialog over the area's window, so
// that it is seen above it, else in the area itself.
QWidget *drawnArea(QWidget *area)
{
    ModalOverlayHost *top = ModalOverlayHost::topmostOver(area->window());
    return top ? top : area;
}

// Moves a message drawn on a dialog down to what lies beneath it (the next dialog, or
// its own area) when that dialog closes.
class OverlayFollower : public QObject {
public:
    OverlayFollower(QWidget *message, QWidget *area, std::function<void()> place)
        : QObject(message)
        , m_message(message)
        , m_area(area)
        , m_place(std::move(place))
    {
        watch();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_dialog || event->type() != QEvent::Hide || !m_area)
            return false;
        // A dialog hidden by its own destruction (no longer a ModalOverlayHost by then)
        // may be going with the area itself: its messages go with it.
        if (!qobject_cast<ModalOverlayHost *>(watched))
            return false;
        m_dialog->removeEventFilter(this);
        m_message->setParent(drawnArea(m_area));
        watch();
        if (m_place)
            m_place();
        m_message->show();
        m_message->raise();
        return false;
    }

private:
    void watch()
    {
        auto *dialog = qobject_cast<ModalOverlayHost *>(m_message->parentWidget());
        m_dialog = dialog != m_area ? dialog : nullptr;
        if (m_dialog)
            m_dialog->installEventFilter(this);
    }

    QWidget *m_message;
    QPointer<QWidget> m_area;
    QPointer<ModalOverlayHost> m_dialog;
    std::function<void()> m_place;
};

void place(QLabel *label)
{
    QWidget *where = label->parentWidget();
    label->setFixedWidth(qMax(0, where->width() - 2 * kMargin));
    label->adjustSize();
    label->move(kMargin, qMax(0, where->height() - label->height() - SnackBar::bottomClearance(where, kMargin)));
}

QLabel *showIn(QWidget *area, const QString &text, QColor background, int durationMs)
{
    Messages *messages = messagesOf(area, true);
    if (QLabel *previous = messages->shown) {
        messages->shown = nullptr;
        previous->setObjectName(QString());
        previous->hide();
        previous->deleteLater();
    }

    auto *label = new QLabel(drawnArea(area));
    label->setObjectName(kObjectName);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setLayoutDirection(Qt::RightToLeft);
    // The leading edge is the right one here; Qt mirrors AlignRight to the left.
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    label->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: white; border-radius: 6px; padding: 12px 16px; }")
            .arg(background.name()));
    place(label);
    SnackBar::followOverlays(label, area, [label] { place(label); });
    label->show();
    label->raise();
    // Hidden before it goes, so the area repaints what it covered at once.
    QTimer::singleShot(durationMs, label, [label] {
        label->hide();
        label->deleteLater();
    });
    messages->follow(label);
    return label;
}

void Messages::showNext()
{
    shown = nullptr;
    if (waiting.isEmpty())
        return;
    const Waiting next = waiting.takeFirst();
    showIn(static_cast<QWidget *>(parent()), next.text, next.background, next.durationMs);
}

QLabel *shownIn(QWidget *area)
{
    Messages *messages = messagesOf(area, false);
    return messages ? messages->shown.data() : nullptr;
}

} // namespace

QWidget *SnackBar::ownArea(QWidget *anchor)
{
    if (!anchor)
        return nullptr;
    for (QWidget *w = anchor; w; w = w->parentWidget()) {
        if (w->property(AreaProperty).toBool())
            return w;
        if (w->isWindow())
            return w;
    }
    return anchor->window();
}

QWidget *SnackBar::area(QWidget *anchor)
{
    QWidget *own = ownArea(anchor);
    return own ? drawnArea(own) : nullptr;
}

void SnackBar::followOverlays(QWidget *message, QWidget *anchor, std::function<void()> place)
{
    if (QWidget *own = ownArea(anchor))
        new OverlayFollower(message, own, std::move(place));
}

int SnackBar::bottomClearance(QWidget *area, int margin)
{
    int clearance = margin;
    if (!area)
        return clearance;
    for (const FloatingToolbarHost *host : area->findChildren<FloatingToolbarHost *>()) {
        const QWidget *pager = host->pager();
        if (!host->isVisible() || !pager || !pager->isVisible() || host->window() != area->window())
            continue;
        const int pagerTop = pager->mapTo(area, QPoint(0, 0)).y();
        clearance = qMax(clearance, area->height() - pagerTop + kPagerGap);
    }
    return clearance;
}

QLabel *SnackBar::current(QWidget *anchor)
{
    QWidget *own = ownArea(anchor);
    if (!own)
        return nullptr;
    if (QLabel *label = shownIn(own))
        return label;
    // A window asked for its message finds it in its page area.
    if (anchor->isWindow()) {
        for (QWidget *w : anchor->findChildren<QWidget *>()) {
            if (w->window() == anchor && w->property(AreaProperty).toBool()) {
                if (QLabel *label = shownIn(w))
                    return label;
            }
        }
    }
    return nullptr;
}

QLabel *SnackBar::show(QWidget *anchor, const QString &text, QColor background, int durationMs)
{
    QWidget *own = ownArea(anchor);
    if (!own)
        return nullptr;
    if (Messages *messages = messagesOf(own, false))
        messages->waiting.clear();
    return showIn(own, text, background, durationMs);
}

void SnackBar::queue(QWidget *anchor, const QString &text, QColor background, int durationMs)
{
    QWidget *own = ownArea(anchor);
    if (!own)
        return;
    Messages *messages = messagesOf(own, true);
    if (!messages->shown) {
        showIn(own, text, background, durationMs);
        return;
    }
    messages->waiting.append({text, background, durationMs});
}

} // namespace velunor
