#include "videoArchive/document_card_list.h"

#include <algorithm>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "videoArchive/document_card.h"

namespace velunor {

namespace {

// The height assumed for a card before any card of the list is measured.
constexpr int DefaultCardHeight = 120;

} // namespace

DocumentCardList::DocumentCardList(QList<DocumentRecord> documents, Factory factory, QScrollArea *area, QWidget *parent)
    : QWidget(parent)
    , m_documents(std::move(documents))
    , m_factory(std::move(factory))
    , m_area(area)
    , m_cards(size_t(m_documents.size()), nullptr)
    , m_heights(size_t(m_documents.size()), 0)
    , m_tops(size_t(m_documents.size()), 0)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    int y = 0;
    for (size_t i = 0; i < m_tops.size(); ++i) {
        m_tops[i] = y + CardGap;
        y += DefaultCardHeight + 2 * CardGap;
    }
    m_total = y;
    if (m_area) {
        m_area->viewport()->installEventFilter(this);
        connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
    }
}

QWidget *DocumentCardList::cardAt(qsizetype i) const
{
    return i >= 0 && size_t(i) < m_cards.size() ? m_cards[size_t(i)] : nullptr;
}

qsizetype DocumentCardList::builtCount() const
{
    return std::count_if(m_cards.begin(), m_cards.end(), [](QWidget *card) { return card != nullptr; });
}

int DocumentCardList::cardTop(qsizetype i) const { return m_tops.at(size_t(i)); }

QSize DocumentCardList::sizeHint() const { return {0, m_total}; }

bool DocumentCardList::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
        place();
        break;
    default:
        break;
    }
    return handled;
}

bool DocumentCardList::eventFilter(QObject *watched, QEvent *event)
{
    if (m_area && watched == m_area->viewport() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void DocumentCardList::release(size_t i)
{
    QWidget *card = m_cards[i];
    if (const auto *documentCard = qobject_cast<DocumentCard *>(card); documentCard && documentCard->isBusy())
        return;
    m_cards[i] = nullptr;
    // Later: the card may be the sender of what led here.
    card->hide();
    card->deleteLater();
}

int DocumentCardList::measure(QWidget *card) const
{
    return card->hasHeightForWidth() ? card->heightForWidth(m_width) : card->sizeHint().height();
}

int DocumentCardList::estimate(const DocumentRecord &document) const
{
    if (m_heightByParties.isEmpty())
        return DefaultCardHeight;
    const qsizetype parties = document.people.size();
    if (const auto found = m_heightByParties.constFind(parties); found != m_heightByParties.cend())
        return found.value();
    // The card with the nearest number of parties.
    qsizetype best = -1;
    int height = DefaultCardHeight;
    for (auto it = m_heightByParties.cbegin(); it != m_heightByParties.cend(); ++it) {
        if (best < 0 || qAbs(it.key() - parties) < qAbs(best - parties)) {
            best = it.key();
            height = it.value();
        }
    }
    return height;
}

void DocumentCardList::place()
{
    if (m_placing) {
        m_placeAgain = true;
        return;
    }
    QWidget *viewport = m_area ? m_area->viewport() : nullptr;
    if (!viewport || width() <= 0 || !viewport->isAncestorOf(this))
        return;
    m_placing = true;
    do {
        m_placeAgain = false;
        const int w = width();
        if (w != m_width) {
            // Cards wrap their party chips to the width: measure the built ones again.
            m_width = w;
            m_heightByParties.clear();
            for (size_t i = 0; i < m_cards.size(); ++i) {
                m_heights[i] = m_cards[i] ? measure(m_cards[i]) : 0;
                if (m_cards[i])
                    m_heightByParties.insert(m_documents.at(qsizetype(i)).people.size(), m_heights[i]);
            }
        }
        const int viewTop = mapFrom(viewport, QPoint(0, 0)).y();
        const int viewBottom = viewTop + viewport->height();
        // One viewport above and below is built ahead, so a scroll step finds its cards ready.
        const int reach = qMax(viewport->height(), 200);
        // Cards further away than this are released; the gap to `reach` keeps a
        // card from being built and released again on small scrolls back and forth.
        const int keep = 3 * reach;
        // What is on screen stays put when heights above it change (a card built
        // or released, an estimate learnt, a new width): the first card whose top
        // was at or below the view's top, else the list's end, keeps its place.
        qsizetype anchor = -1;
        int anchorTop = m_total;
        if (const auto at = std::lower_bound(m_tops.cbegin(), m_tops.cend(), viewTop); at != m_tops.cend()) {
            anchor = at - m_tops.cbegin();
            anchorTop = *at;
        }
        int y = 0;
        for (size_t i = 0; i < m_cards.size(); ++i) {
            y += CardGap;
            QWidget *card = m_cards[i];
            int h = m_heights[i] > 0 ? m_heights[i] : estimate(m_documents.at(qsizetype(i)));
            if (card && (y + h <= viewTop - keep || y >= viewBottom + keep)) {
                release(i);
                card = m_cards[i];
            }
            if (!card && y + h > viewTop - reach && y < viewBottom + reach) {
                card = m_factory(m_documents.at(qsizetype(i)), this);
                m_cards[i] = card;
                ++m_buildCount;
                const int measured = measure(card);
                m_heights[i] = measured;
                m_heightByParties.insert(m_documents.at(qsizetype(i)).people.size(), measured);
                h = measured;
                card->setGeometry(0, y, w, h);
                card->show();
            } else if (card && card->geometry() != QRect(0, y, w, h)) {
                card->setGeometry(0, y, w, h);
            }
            m_tops[i] = y;
            y += h + CardGap;
        }
        if (y != m_total) {
            m_total = y;
            updateGeometry();
        }
        const int shift = m_placed ? (anchor >= 0 ? m_tops[size_t(anchor)] : y) - anchorTop : 0;
        m_placed = true;
        if (shift != 0) {
            // Moved after the layout pass this may run in, once the scroll range has the new height.
            m_shift += shift;
            if (!m_shiftQueued) {
                m_shiftQueued = true;
                QMetaObject::invokeMethod(this, &DocumentCardList::applyShift, Qt::QueuedConnection);
            }
        }
    } while (m_placeAgain);
    m_placing = false;
}

void DocumentCardList::applyShift()
{
    m_shiftQueued = false;
    if (!m_area || m_shift == 0)
        return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar *bar = m_area->verticalScrollBar();
    bar->setValue(bar->value() + std::exchange(m_shift, 0));
}

} // namespace velunor
