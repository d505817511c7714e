#pragma once

#include <QJsonObject>
#include <QList>
#include <QWidget>

#include "announcements/announcements_widget_state.h"
#include "core/shared_preferences.h"
#include "core/ui/list_page_views.h"

class QFrame;
class QLineEdit;
class QScrollArea;

namespace velunor {

class FloatingToolbarHost;

// The announcements page: a searchable list, a further page loaded near its end,
// unread dots kept in step with the server's count.
class AnnouncementsWidget : public QWidget {
    Q_OBJECT
public:
    explicit AnnouncementsWidget(SharedPreferencesManager &prefs, QWidget *parent = nullptr);
    ~AnnouncementsWidget() override;

    // Back to page 1 with an empty list, then a fresh load; the menu runs it.
    void refresh();
    void _loadAnnouncements();
    void _loadMoreAnnouncements();
    void _onScroll();
    void _loadUnreadCount();
    void _onAnnouncementUpdate();
    // Tags removed, the first three lines with text, at most 200 characters + "...".
    static QString _getPreview(const QString &content);
    // The look of a list page's floating toolbar (also used by the support page).
    static QFrame *_floatingDecoration(QWidget *content, QWidget *parent);

    const AnnouncementsWidgetState &state() const { return m_state; }
    bool isLoading() const { return m_state.isLoading(); }
    bool isLoadingMore() const { return m_state.isLoadingMore(); }
    QString errorMessage() const { return m_state.errorMessage(); }
    QList<QJsonObject> announcements() const { return m_state.announcements(); }
    int currentPage() const { return m_state.currentPage(); }
    int totalPages() const { return m_state.totalPages(); }
    int refreshCount() const { return m_refreshes; }
    QLineEdit *searchField() const { return m_search; }
    QScrollArea *listArea() const { return m_views.list.view; }
    QList<QWidget *> cards() const { return m_cards; }
    void setSearchDelayForTesting(int ms) { m_state.setSearchPause(ms); }
    // What a click on the card at `index` does.
    void openAnnouncement(int index);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildList();
    QWidget *buildCard(int index);

    SharedPreferencesManager &m_prefs;
    AnnouncementsWidgetState m_state;
    bool m_started = false;
    int m_refreshes = 0;

    FloatingToolbarHost *m_host = nullptr;
    QLineEdit *m_search = nullptr;
    ListPageViews::StateViews m_views{};
    QList<QWidget *> m_cards;
    QWidget *m_moreRow = nullptr;
};

} // namespace velunor
