/*
 * Runs a page's requests through one ApiClient and keeps a generation counter so only the newest
 * load changes the loading flag and error text. load bumps the counter and clears state, the reply
 * callback compares its captured generation with the current one, and finish records the outcome
 * before the caller's done runs.
 */
#include "core/latest_reply_loader.h"

#include <QDebug>

namespace velunor {

const QString LatestReplyLoader::LoadErrorText = QStringLiteral("خطا در دریافت اطلاعات");

LatestReplyLoader::LatestReplyLoader(const SharedPreferencesManager &prefs, Before before)
    : m_api(prefs)
    , m_loading(before == Before::Loading)
{
}

void LatestReplyLoader::load(const QString &endpoint, const QString &action, const ApiClient::Fields &fields,
                             const QObject *context, Take take, Done done)
{
    const int generation = ++m_generation;
    m_loading = true;
    m_error.clear();
    m_api.post(endpoint, action, fields, context,
               [this, generation, take = std::move(take), done = std::move(done)](const ApiReply &reply) {
                   // An older load's callback holds a smaller number and returns here, so a stale
                   // reply can neither end loading nor set an error for the newer load.
                   if (generation != m_generation)
                       return;
                   finish(reply, take);
                   if (done)
                       done(reply);
               });
}

void LatestReplyLoader::follow(const QString &endpoint, const QString &action, const ApiClient::Fields &fields,
                               const QObject *context, std::function<void(const ApiReply &, bool newest)> done) const
{
    const int generation = m_generation;
    m_api.post(endpoint, action, fields, context, [this, generation, done = std::move(done)](const ApiReply &reply) {
        done(reply, generation == m_generation);
    });
}

void LatestReplyLoader::finish(const ApiReply &reply, const Take &take)
{
    m_loading = false;
    QString unusable;
    if (reply.ok()) {
        unusable = take(reply);
        if (unusable.isEmpty())
            return;
    }
    if (reply.kind == ApiReply::Kind::Refused) {
        m_error = reply.userMessage(LoadErrorText);
        return;
    }
    // Any other outcome, including an ok reply that take refused, shows ConnectionErrorText; a
    // Failed reply's own errorText replaces take's reason in the console line.
    m_error = ApiClient::ConnectionErrorText;
    if (reply.kind == ApiReply::Kind::Failed)
        unusable = reply.errorText;
    if (!unusable.isEmpty())
        qWarning().noquote() << QStringLiteral("Error: ") + unusable;
}

} // namespace velunor
