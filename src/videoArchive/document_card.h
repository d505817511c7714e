#pragma once

#include <functional>
#include <memory>

#include <QFuture>
#include <QWidget>

#include "core_archive/document_record.h"

class QLayout;
class QToolButton;
template<typename T>
class QPromise;

namespace velunor {

class ArchiveDatabase;
class SharedPreferencesManager;

// One document of the video archive: its id, dates, how many of its parties
// are recorded, and one chip per party with their actions. The card changes
// the index itself (id, parties) and hands recording, playing and deleting the
// document to the page; after each change it runs the page's reload.
class DocumentCard : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const PersonRecord &)> onRecord;
        std::function<void()> onDelete;
        std::function<void(const QString &)> playVideo;
        std::function<void()> reload;
    };

    DocumentCard(DocumentRecord document, Actions actions, SharedPreferencesManager &prefs, QWidget *parent = nullptr);

    const DocumentRecord &document() const { return m_document; }
    bool isOpening() const { return m_isOpening; }
    // Whether one of the card's actions (a lookup, a dialog, an index write) is still running.
    bool isBusy() const;

    void openPdfForDoc();
    QFuture<void> editDocId();
    QFuture<void> addPerson();
    QFuture<void> editPersonName(const PersonRecord &person);
    QFuture<void> removePerson(const PersonRecord &person);

    // "n از m نفر" in Persian digits.
    static QString countText(const DocumentRecord &document);
    static QString removeQuestion(const QString &fullName);
    // The absolute path of a party's video the archive may play or delete: an
    // .mp4 directly in a video/yyyy/yyyy-mm/<folder>/ record folder inside the root.
    static std::optional<QString> videoPath(const QString &root, const QString &relPath);

    static constexpr QRgb PendingColor = 0xFFFFE0B2;
    static constexpr QRgb PendingCountColor = 0xFFEF6C00;
    static constexpr QRgb CompleteCountColor = 0xFF388E3C;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void writeThenReload(std::function<void(ArchiveDatabase &)> write, std::shared_ptr<QPromise<void>> done);
    QWidget *buildHeader();
    QLayout *buildDates();
    QWidget *buildChip(const PersonRecord &person);
    QString root() const;
    // A started promise of an action, counted by isBusy() until it finishes.
    std::shared_ptr<QPromise<void>> begin();

    DocumentRecord m_document;
    Actions m_actions;
    SharedPreferencesManager &m_prefs;
    bool m_complete;
    bool m_isOpening = false;
    QToolButton *m_docButton = nullptr;
    QList<QFuture<void>> m_running;
};

} // namespace velunor
