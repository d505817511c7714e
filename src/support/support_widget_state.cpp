#include "support/support_widget_state.h"

#include <QHash>
#include <QJsonArray>

namespace velunor {

SupportWidgetState::SupportWidgetState(const SharedPreferencesManager &prefs, QObject *parent)
    : QObject(parent)
    , m_loader(prefs, LatestReplyLoader::Before::Loading)
{
}

void SupportWidgetState::load()
{
    m_loader.load(
        QStringLiteral("/support"), QStringLiteral("get_my_tickets"), {}, this,
        [this](const ApiReply &reply) {
            m_tickets.clear();
            for (const QJsonValue &v : reply.json.value(QStringLiteral("tickets")).toArray())
                m_tickets.append(v.toObject());
            return QString();
        },
        [this](const ApiReply &) { emit changed(); });
    emit changed();
}

void SupportWidgetState::reload()
{
    ++m_loads;
    load();
}

void SupportWidgetState::createTicket(const Ticket &ticket, std::function<void()> done)
{
    m_loader.client().post(QStringLiteral("/support"), QStringLiteral("create"),
                           {{QStringLiteral("buyer_name"), ticket.firstName},
                            {QStringLiteral("buyer_lastname"), ticket.lastName},
                            {QStringLiteral("notary_title"), ticket.officeTitle},
                            {QStringLiteral("mobile_number"), ticket.mobile},
                            {QStringLiteral("category"), ticket.category},
                            {QStringLiteral("description"), ticket.description}},
                           this, [this, done = std::move(done)](const ApiReply &reply) {
                               const QJsonValue message = reply.json.value(QStringLiteral("message"));
                               if (reply.ok() && message.isString()) {
                                   emit snackRequested(message.toString(), true);
                                   reload();
                               } else if (reply.kind == ApiReply::Kind::Refused) {
                                   emit snackRequested(message.isString() ? message.toString()
                                                                          : QStringLiteral("خطا در ثبت درخواست"),
                                                       false);
                               } else {
                                   emit snackRequested(ApiClient::ConnectionErrorText, false);
                               }
                               if (done)
                                   done();
                           });
}

const QList<QPair<QString, QString>> &SupportWidgetState::categories()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("online"), QStringLiteral("پشتیبانی آنلاین")},
        {QStringLiteral("onsite"), QStringLiteral("پشتیبانی حضوری")},
        {QStringLiteral("equipment"), QStringLiteral("مشاوره تجهیز")},
        {QStringLiteral("sample_document"), QStringLiteral("درخواست نمونه سند")},
    };
    return list;
}

QString SupportWidgetState::categoryLabel(const QString &code)
{
    for (const auto &[c, label] : categories()) {
        if (c == code)
            return label;
    }
    return {};
}

QPair<QString, QColor> SupportWidgetState::statusLook(const QString &code)
{
    static const QHash<QString, QPair<QString, QColor>> table{
        {QStringLiteral("pending"), {QStringLiteral("در حال بررسی"), QColor(0xFF, 0x98, 0x00)}},
        {QStringLiteral("in_progress"), {QStringLiteral("در دست اقدام"), QColor(0x21, 0x96, 0xF3)}},
        {QStringLiteral("completed"), {QStringLiteral("انجام شد"), QColor(0x4C, 0xAF, 0x50)}},
        {QStringLiteral("no_answer"), {QStringLiteral("به تماس پاسخ داده نشد"), QColor(0xF4, 0x43, 0x36)}},
        {QStringLiteral("coordinated"), {QStringLiteral("هماهنگ شد"), QColor(0x19, 0x76, 0xD2)}},
    };
    return table.value(code, {QString(), QColor(0x9E, 0x9E, 0x9E)});
}

} // namespace velunor
