#pragma once

#include <functional>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include "core/api_client.h"
#include "core/latest_reply_loader.h"

namespace velunor {

class SharedPreferencesManager;

// The sample-document library's state, without widgets: the categories, the
// chosen category, the search, pages of 20 documents and the request for a new
// sample. The page draws it after each `changed()`.
class DocumentsWidgetState : public QObject {
    Q_OBJECT
public:
    static constexpr int PageSize = 20;
    static constexpr int SearchPauseMs = 500;

    // A request for a new sample document, its texts trimmed.
    struct SampleRequest {
        QString firstName;
        QString lastName;
        QString officeTitle;
        QString mobile;
        QString description;
        // The fields every request needs are filled.
        bool isComplete() const;
    };

    explicit DocumentsWidgetState(const SharedPreferencesManager &prefs, QObject *parent = nullptr);

    void loadCategories();
    void loadDocuments();
    void nextPage();
    void previousPage();
    // Chooses a category (nothing: "همه") and reloads from page 1.
    void chooseCategory(const std::optional<QJsonObject> &category);
    // The search field's text as typed: a change searches from page 1 after a
    // pause, an emptied field at once.
    void searchEdited(const QString &text);
    void setSearchPause(int ms) { m_searchTimer.setInterval(ms); }
    // Sends the request; `done` hears the reply unless `context` is gone first.
    void sendSampleRequest(const SampleRequest &request, const QObject *context,
                           std::function<void(const ApiReply &)> done) const;

    // The first three lines, cut at 150 characters; "..." when anything was left out.
    static QString preview(const QString &content);
    // The categories whose title holds `text`, letter case aside; all for an empty text.
    static QList<QJsonObject> filterCategories(const QList<QJsonObject> &categories, const QString &text);
    // Pages for a total: the total over 20 rounded up, at least 1.
    static int pagesFor(int total);

    bool isLoadingCategories() const { return m_categoriesLoader.isLoading(); }
    bool isLoadingDocuments() const { return m_documentsLoader.isLoading(); }
    QString errorMessage() const { return m_categoriesLoader.error(); }
    QList<QJsonObject> categories() const { return m_categories; }
    QList<QJsonObject> documents() const { return m_documents; }
    std::optional<int> categoryId() const { return m_categoryId; }
    QString categoryTitle() const { return m_categoryTitle; }
    QString searchText() const { return m_searchText; }
    int currentPage() const { return m_currentPage; }
    int totalPages() const { return m_totalPages; }
    int total() const { return m_total; }

signals:
    void changed();

private:
    QString takeCategories(const ApiReply &reply);
    QString takeDocuments(const ApiReply &reply, int page);

    LatestReplyLoader m_categoriesLoader;
    LatestReplyLoader m_documentsLoader;
    QList<QJsonObject> m_categories;
    QList<QJsonObject> m_documents;
    std::optional<int> m_categoryId;
    QString m_categoryTitle;
    QTimer m_searchTimer;
    QString m_searchText;
    QString m_lastSearchText;
    int m_currentPage = 1;
    int m_shownPage = 1; // the page whose documents are on screen
    int m_totalPages = 1;
    int m_total = 0;
};

} // namespace velunor
