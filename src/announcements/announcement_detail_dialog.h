#pragma once

#include <functional>
#include <QDialog>
#include <QJsonObject>

#include "core/api_client.h"

class QLabel;
class QPushButton;
class QTextBrowser;

namespace velunor {

// One announcement, loaded from the server when the dialog opens. A successful
// load marks it read on the server, so it then reports to `onRead` and the hub.
class AnnouncementDetailDialog : public QDialog {
    Q_OBJECT
public:
    AnnouncementDetailDialog(int id, const SharedPreferencesManager &prefs, std::function<void(bool)> onRead,
                             QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    QString errorMessage() const { return m_error; }
    QJsonObject announcement() const { return m_announcement; }

private:
    void loadAnnouncement();
    void showState();

    ApiClient m_api;
    int m_id;
    std::function<void(bool)> m_onRead;
    bool m_loading = false;
    QString m_error;
    QJsonObject m_announcement;
    QLabel *m_title = nullptr;
    QLabel *m_date = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_retry = nullptr;
    QTextBrowser *m_body = nullptr;
};

} // namespace velunor
