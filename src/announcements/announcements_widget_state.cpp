#include "announcements/announcements_widget_state.h"

#include <QDebug>
#include <QJsonArray>
#include <QRegularExpression>

namespace velunor {

namespace {

bool isJsonInteger(const QJsonValue &value)
{
    return value.isDouble() && value.toDouble() == double(qint64(value.toDouble()));
}

QList<QJsonObject> itemsOf(const QJsonValue &list)
{
    QList<QJsonObject> items;
    for (const QJsonValue &v : list.toArray())
        items.append(v.toObject());
    return items;
}

} // namespace

AnnouncementsWidgetState::AnnouncementsWidgetState(const SharedPreferencesManager &prefs, QObject *parent)
    : QObject(parent)
    , m_loader(prefs)
{
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(SearchPauseMs);
    connect(&m_searchTimer, &QTimer::timeout, this, [this] {
        m_currentPage = 1;
        m_items.clear();
        load();
    });
}

bool AnnouncementsWidgetState::isRead(const QJsonObject &item)
{
    return item.value(QStringLiteral("is_read")) == QJsonValue(true);
}

void AnnouncementsWidgetState::restart()
{
    m_currentPage = 1;
    m_items.clear();
    load();
}

ApiClient::Fields AnnouncementsWidgetState::pageFields(int page) const
{
    return {{QStringLiteral("page"), QString::number(page)}, {QStringLiteral("search"), m_searchText.trimmed()}};
}

void AnnouncementsWidgetState::load()
{
    m_loader.load(
        QStringLiteral("/announcements"), QStringLiteral("get_list"), pageFields(1), this,
        [this](const ApiReply &reply) {
            const QJsonValue current = reply.json.value(QStringLiteral("current_page"));
            const QJsonValue total = reply.json.value(QStringLiteral("total_pages"));
            if (!isJsonInteger(current) || !isJsonInteger(total))
                return QStringLiteral("page numbers are not integers");
            m_items = itemsOf(reply.json.value(QStringLiteral("announcements")));
            m_currentPage = current.toInt();
            m_totalPages = total.toInt();
            return QString();
        },
        [this](const ApiReply &) { emit changed(); });
    emit changed();
}

void AnnouncementsWidgetState::loadMore()
{
    if (m_loadingMore)
        return;
    m_loadingMore = true;
    emit changed();
    m_loader.follow(QStringLiteral("/announcements"), QStringLiteral("get_list"), pageFields(m_currentPage + 1), this,
                    [this](const ApiReply &reply, bool newest) {
                        m_loadingMore = false;
                        const QJsonValue current = reply.json.value(QStringLiteral("current_page"));
                        if (newest && reply.ok() && isJsonInteger(current)) {
                            m_items += itemsOf(reply.json.value(QStringLiteral("announcements")));
                            m_currentPage = current.toInt();
                        }
                        emit changed();
                    });
}

void AnnouncementsWidgetState::searchEdited(const QString &text)
{
    m_searchText = text;
    // Only a change of the text searches; moving the cursor does not.
    if (text == m_lastSearchText)
        return;
    m_lastSearchText = text;
    m_searchTimer.start();
}

void AnnouncementsWidgetState::loadUnreadCount(std::function<bool()> shown)
{
    m_loader.client().post(QStringLiteral("/announcements"), QStringLiteral("get_unread_count"), {}, this,
                           [this, shown = std::move(shown)](const ApiReply &reply) {
                               if (!reply.ok()) {
                                   if (reply.kind == ApiReply::Kind::Failed)
                                       qWarning().noquote()
                                           << QStringLiteral("Error loading unread count: ") + reply.errorText;
                                   return;
                               }
                               const QJsonValue count = reply.json.value(QStringLiteral("unread_count"));
                               if (!isJsonInteger(count)) {
                                   qWarning().noquote() << QStringLiteral("Error loading unread count: ")
                                           + QStringLiteral("unread_count is not an integer");
                                   return;
                               }
                               int unread = 0;
                               for (const QJsonObject &item : std::as_const(m_items))
                                   unread += !isRead(item);
                               int surplus = unread - count.toInt();
                               if (surplus <= 0 || !shown())
                                   return;
                               for (QJsonObject &item : m_items) {
                                   if (surplus == 0)
                                       break;
                                   if (!isRead(item)) {
                                       item.insert(QStringLiteral("is_read"), true);
                                       --surplus;
                                   }
                               }
                               emit changed();
                           });
}

void AnnouncementsWidgetState::markRead(const QJsonValue &id)
{
    for (QJsonObject &item : m_items) {
        if (item.value(QStringLiteral("id")) == id) {
            item.insert(QStringLiteral("is_read"), true);
            emit changed();
            return;
        }
    }
}

QString AnnouncementsWidgetState::preview(const QString &content)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString text = content;
    text.remove(tags);
    QStringList kept;
    for (const QString &line : text.trimmed().split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            kept.append(line);
        if (kept.size() == 3)
            break;
    }
    QString preview = kept.join(QLatin1Char('\n'));
    if (preview.size() > 200)
        preview = preview.left(200) + QStringLiteral("...");
    return preview;
}

} // namespace velunor
