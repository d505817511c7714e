#pragma once

#include <functional>

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include "core/latest_reply_loader.h"

namespace velunor {

class SharedPreferencesManager;

// The announcements page's state, without widgets: the list searched, its further
// pages, and the unread marks kept in step with the server's count. The page
// draws it after each `changed()`.
class AnnouncementsWidgetState : public QObject {
    Q_OBJECT
public:
    static constexpr int SearchPauseMs = 500;

    explicit AnnouncementsWidgetState(const SharedPreferencesManager &prefs, QObject *parent = nullptr);

    // Page 1 again with an empty list, then a fresh load.
    void restart();
    void load();
    // The next page appended; it is dropped when a first page is asked for meanwhile.
    void loadMore();
    bool hasMore() const { return m_currentPage < m_totalPages; }
    // The search field's text as typed: a change loads page 1 after a pause.
    void searchEdited(const QString &text);
    void setSearchPause(int ms) { m_searchTimer.setInterval(ms); }
    // Asks the server's unread count; when it is below the list's, the first
    // unread items count as read, as long as `shown` still holds at the reply.
    void loadUnreadCount(std::function<bool()> shown);
    void markRead(const QJsonValue &id);

    // Tags removed, the first three lines with text, at most 200 characters + "...".
    static QString preview(const QString &content);
    static bool isRead(const QJsonObject &item);

    bool isLoading() const { return m_loader.isLoading(); }
    bool isLoadingMore() const { return m_loadingMore; }
    QString errorMessage() const { return m_loader.error(); }
    QList<QJsonObject> announcements() const { return m_items; }
    int currentPage() const { return m_currentPage; }
    int totalPages() const { return m_totalPages; }

signals:
    void changed();

private:
    ApiClient::Fields pageFields(int page) const;

    LatestReplyLoader m_loader;
    bool m_loadingMore = false;
    QList<QJsonObject> m_items;
    int m_currentPage = 1;
    int m_totalPages = 1;
    QString m_searchText;
    QString m_lastSearchText;
    QTimer m_searchTimer;
};

} // namespace velunor
