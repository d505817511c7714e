#include "core/ui/snack_bar.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/ui/floating_toolbar_host.h"

namespace velunor {

namespace {

const QString kObjectName = QStringLiteral("snackBar");
const QString kQueueName = QStringLiteral("snackBarQueue");
constexpr int kMargin = 16;
constexpr int kPagerGap = 8;

struct Waiting {
    QString text;
    QColor background;
    int durationMs;
};

// The messages waiting in one area, each shown when the one before it is gone.
class SnackQueue : public QObject {
public:
    explicit SnackQueue(QWidget *area)
        : QObject(area)
    {
        setObjectName(kQueueName);
    }

    QList<Waiting> waiting;

    void follow(QLabel *label)
    {
        m_shown = label;
        connect(label, &QObject::destroyed, this, [this, label] {
            if (m_shown == label)
                showNext();
        });
    }

    void showNext();

private:
    QLabel *m_shown = nullptr;
};

SnackQueue *queueOf(QWidget *area, bool make)
{
    auto *queue = area->findChild<SnackQueue *>(kQueueName, Qt::FindDirectChildrenOnly);
    if (!queue && make)
        queue = new SnackQueue(area);
    return queue;
}

QLabel *showIn(QWidget *area, const QString &text, QColor background, int durationMs)
{
    if (QLabel *previous = area->findChild<QLabel *>(kObjectName, Qt::FindDirectChildrenOnly)) {
        previous->setObjectName(QString());
        previous->hide();
        previous->deleteLater();
    }

    auto *label = new QLabel(area);
    label->setObjectName(kObjectName);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setLayoutDirection(Qt::RightToLeft);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: white; border-radius: 6px; padding: 12px 16px; }")
            .arg(background.name()));
    const int width = qMax(0, area->width() - 2 * kMargin);
    label->setFixedWidth(width);
    label->adjustSize();
    label->move(kMargin, qMax(0, area->height() - label->height() - SnackBar::bottomClearance(area, kMargin)));
    label->show();
    label->raise();
    // Hidden before it goes, so the area repaints what it covered at once.
    QTimer::singleShot(durationMs, label, [label] {
        label->hide();
        label->deleteLater();
    });
    if (SnackQueue *queue = queueOf(area, false))
        queue->follow(label);
    return label;
}

void SnackQueue::showNext()
{
    m_shown = nullptr;
    if (waiting.isEmpty())
        return;
    const Waiting next = waiting.takeFirst();
    showIn(static_cast<QWidget *>(parent()), next.text, next.background, next.durationMs);
}

} // namespace

QWidget *SnackBar::area(QWidget *anchor)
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
    QWidget *where = area(anchor);
    if (!where)
        return nullptr;
    if (auto *label = where->findChild<QLabel *>(kObjectName, Qt::FindDirectChildrenOnly))
        return label;
    // A window asked for its message finds it in its page area.
    if (anchor->isWindow()) {
        for (QWidget *w : anchor->findChildren<QWidget *>()) {
            if (w->window() == anchor && w->property(AreaProperty).toBool()) {
                if (auto *label = w->findChild<QLabel *>(kObjectName, Qt::FindDirectChildrenOnly))
                    return label;
            }
        }
    }
    return nullptr;
}

QLabel *SnackBar::show(QWidget *anchor, const QString &text, QColor background, int durationMs)
{
    QWidget *where = area(anchor);
    if (!where)
        return nullptr;
    if (SnackQueue *queue = queueOf(where, false))
        queue->waiting.clear();
    return showIn(where, text, background, durationMs);
}

void SnackBar::queue(QWidget *anchor, const QString &text, QColor background, int durationMs)
{
    QWidget *where = area(anchor);
    if (!where)
        return;
    SnackQueue *queue = queueOf(where, true);
    QLabel *shown = where->findChild<QLabel *>(kObjectName, Qt::FindDirectChildrenOnly);
    if (!shown) {
        showIn(where, text, background, durationMs);
        return;
    }
    queue->follow(shown);
    queue->waiting.append({text, background, durationMs});
}

} // namespace velunor
