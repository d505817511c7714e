#pragma once

#include <functional>
#include <QJsonObject>
#include <QPointer>

#include "announcements/announcement_picture.h"
#include "core/api_client.h"
#include "core/ui/modal_overlay_host.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTextBrowser;
class QVBoxLayout;

namespace velunor {

// One announcement, loaded from the server when the dialog opens. A successful
// load marks it read on the server, so it then reports to `onRead` and the hub.
// A click outside the dialog closes it.
class AnnouncementDetailDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    AnnouncementDetailDialog(int id, const SharedPreferencesManager &prefs, std::function<void(bool)> onRead,
                             QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    QString errorMessage() const { return m_error; }
    QJsonObject announcement() const { return m_announcement; }
    bool hasAnnouncement() const { return m_hasAnnouncement; }
    QString titleText() const;
    QString statusText() const;
    QTextBrowser *body() const { return m_body; }
    NetworkPicture *picture() const { return m_picture; }

    // The style sheet the body's HTML is shown with.
    static QString bodyStyleSheet();

    void _loadAnnouncement();

private:
    void _buildBody();

    ApiClient m_api;
    int m_id;
    std::function<void(bool)> m_onRead;
    bool m_loading = false;
    bool m_hasAnnouncement = false;
    QString m_error;
    QJsonObject m_announcement;
    QLabel *m_title = nullptr;
    QStackedWidget *m_views = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_failedView = nullptr;
    QLabel *m_failedText = nullptr;
    QLabel *m_emptyText = nullptr;
    QWidget *m_loadedView = nullptr;
    QVBoxLayout *m_loadedLayout = nullptr;
    QLabel *m_date = nullptr;
    QTextBrowser *m_body = nullptr;
    QPointer<NetworkPicture> m_picture;
};

} // namespace velunor
