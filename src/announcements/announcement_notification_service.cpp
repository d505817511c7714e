#include "announcements/announcement_notification_service.h"
#include "core/public.h"

#include <QDebug>
#include <QJsonValue>

#include "announcements/announcement_manager.h"
#include "core/api_client.h"

namespace velunor {

AnnouncementNotificationService &AnnouncementNotificationService::instance()
{
    static AnnouncementNotificationService service;
    return service;
}

void AnnouncementNotificationService::start(const SharedPreferencesManager &prefs)
{
    m_prefs = &prefs;
    checkForNewAnnouncements();
    m_timer.disconnect(this);
    connect(&m_timer, &QTimer::timeout, this, [this] { checkForNewAnnouncements(); });
    m_timer.start(PollIntervalMs);
}

void AnnouncementNotificationService::stop() { m_timer.stop(); }

void AnnouncementNotificationService::checkForNewAnnouncements(std::function<void()> done)
{
    if (!m_prefs) {
        if (done)
            done();
        return;
    }
    ApiClient(*m_prefs).post(
        QStringLiteral("/announcements"), QStringLiteral("get_unread_count"), {}, this,
        [this, done = std::move(done)](const ApiReply &reply) {
            if (reply.kind == ApiReply::Kind::Failed) {
                qWarning().noquote() << QStringLiteral("Error checking announcements: ") + reply.errorText;
            } else if (reply.ok()) {
                const QVariant count = reply.json.value(QStringLiteral("unread_count")).toVariant();
                if (count.typeId() != QMetaType::LongLong) {
                    qWarning().noquote() << "Error checking announcements: unread_count is not an integer";
                } else {
                    const int unread = int(count.toLongLong());
                    if (!m_firstCheck && unread > m_lastCount) {
                        showNotification(unread - m_lastCount);
                        AnnouncementManager::instance().notifyListeners();
                    }
                    m_lastCount = unread;
                    m_firstCheck = false;
                }
            }
            if (done)
                done();
        });
}

QString AnnouncementNotificationService::notificationBody(int newCount)
{
    if (newCount == 1)
        return QStringLiteral("یک اطلاعیه جدید دریافت شد");
    return QString::number(newCount) + QStringLiteral(" اطلاعیه جدید دریافت شد");
}

void AnnouncementNotificationService::showNotification(int newCount)
{
    velunor::showNotification(QStringLiteral("اطلاعیه جدید"), notificationBody(newCount));
}

} // namespace velunor
