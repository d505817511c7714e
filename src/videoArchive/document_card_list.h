#pragma once

#include <functional>
#include <vector>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "core_archive/document_record.h"

class QScrollArea;

namespace velunor {

// A full-width column of document cards inside a scroll area that builds only
// the cards in and near the viewport; the others are held as heights (measured
// when they were built, else estimated) until they come near. Cards far from
// the viewport are released again, so the number of live widgets stays small
// however far the list is scrolled (every repaint of the window visits them
// all), except a card whose action is still running.
class DocumentCardList : public QWidget {
    Q_OBJECT
public:
    // Builds the card of a document as a child of `parent`.
    using Factory = std::function<QWidget *(const DocumentRecord &, QWidget *parent)>;

    // Space above and below each card.
    static constexpr int CardGap = 6;

    DocumentCardList(QList<DocumentRecord> documents, Factory factory, QScrollArea *area, QWidget *parent = nullptr);

    qsizetype count() const { return m_documents.size(); }
    // The card of the i-th document, or nullptr while it is not built (or released).
    QWidget *cardAt(qsizetype i) const;
    // The number of cards alive now.
    qsizetype builtCount() const;
    // How many cards were built since the list was made (released ones included).
    qsizetype buildCount() const { return m_buildCount; }
    // The top of the i-th card in the list (estimated while no card of it was measured).
    int cardTop(qsizetype i) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    int measure(QWidget *card) const;
    int estimate(const DocumentRecord &document) const;
    void release(size_t i);
    void applyShift();

    QList<DocumentRecord> m_documents;
    Factory m_factory;
    QPointer<QScrollArea> m_area;
    std::vector<QWidget *> m_cards;
    std::vector<int> m_heights; // measured at m_width; 0 while never measured
    std::vector<int> m_tops;
    // A built card's height by its number of parties: the estimate of the others.
    QHash<qsizetype, int> m_heightByParties;
    qsizetype m_buildCount = 0;
    int m_width = 0;
    int m_total = 0;
    int m_shift = 0; // scroll correction not applied yet
    bool m_shiftQueued = false;
    bool m_placed = false; // m_tops and m_total come from a pass over the real width
    bool m_placing = false;
    bool m_placeAgain = false;
};

} // namespace velunor
