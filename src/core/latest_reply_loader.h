#pragma once

#include <functional>

#include <QString>

#include "core/api_client.h"

class QObject;

namespace velunor {

class SharedPreferencesManager;

// Loads what a page shows from the maker's server. Each load takes the next
// generation number and only the newest load's reply is used, whatever order the
// replies come back in. A load that does not succeed leaves the text the page
// shows in its error view.
class LatestReplyLoader {
public:
    // Takes a successful reply into the page's state. Returns why it could not
    // (for the console), or an empty text when it was taken.
    using Take = std::function<QString(const ApiReply &)>;
    // Runs after the newest load's reply has been handled, taken or not.
    using Done = std::function<void(const ApiReply &)>;

    static const QString LoadErrorText; // "خطا در دریافت اطلاعات"

    // Whether the page counts as loading before its first load starts.
    enum class Before { Idle, Loading };

    explicit LatestReplyLoader(const SharedPreferencesManager &prefs, Before before = Before::Idle);

    // Starts a load: loading, no error, replies of earlier loads dropped.
    // Nothing runs once `context` is gone.
    void load(const QString &endpoint, const QString &action, const ApiClient::Fields &fields, const QObject *context,
              Take take, Done done = {});
    // A further request of the current load (its next page): it starts no new
    // load, and `done` hears whether the load it belongs to is still the newest.
    void follow(const QString &endpoint, const QString &action, const ApiClient::Fields &fields, const QObject *context,
                std::function<void(const ApiReply &, bool newest)> done) const;

    bool isLoading() const { return m_loading; }
    // Empty after a reply that was taken.
    QString error() const { return m_error; }
    // The client for the page's other requests (sending a form, a count).
    const ApiClient &client() const { return m_api; }

private:
    void finish(const ApiReply &reply, const Take &take);

    ApiClient m_api;
    int m_generation = 0;
    bool m_loading = false;
    QString m_error;
};

} // namespace velunor
