#pragma once

#include <functional>
#include <QList>
#include <QObject>
#include <QPointer>

#include "core/shared_preferences.h"

class QWidget;

namespace velunor {

// The process-wide hub told when the announcements may have changed: the poller
// found more unread ones, or one was opened (and so read).
class AnnouncementManager {
public:
    static AnnouncementManager &instance();

    // A listener is a receiver and one of its member functions, so the same
    // method of the same object is recognised and kept once; it drops out by
    // itself when the receiver is destroyed.
    template<typename T>
    void addListener(T *receiver, void (T::*method)())
    {
        addListener(receiver, Key{reinterpret_cast<const void *>(receiver), methodId(method)},
                    [receiver, method] { (receiver->*method)(); });
    }
    template<typename T>
    void removeListener(T *receiver, void (T::*method)())
    {
        removeListener(Key{reinterpret_cast<const void *>(receiver), methodId(method)});
    }
    int listenerCount() const;

    // Calls every listener once, in the order they were added. A listener must not
    // add or remove listeners while it runs; if the list changes meanwhile the
    // remaining calls are skipped and a console line is written.
    void notifyListeners();

    // Opens the detail dialog of an announcement over `parent` and returns at once.
    // After the dialog has loaded it (the server marks it read), `onRead(true)` runs
    // and then the listeners are told.
    static void showAnnouncementDetail(int id, QWidget *parent, const SharedPreferencesManager &prefs,
                                       std::function<void(bool)> onRead = {});

private:
    struct Key {
        const void *receiver;
        QByteArray method;
        bool operator==(const Key &other) const { return receiver == other.receiver && method == other.method; }
    };
    struct Listener {
        Key key;
        QPointer<QObject> guard;
        bool guarded;
        std::function<void()> call;
    };

    template<typename M>
    static QByteArray methodId(M method)
    {
        return QByteArray(reinterpret_cast<const char *>(&method), sizeof(method));
    }
    template<typename T>
    void addListener(T *receiver, const Key &key, std::function<void()> call)
    {
        QObject *guard = nullptr;
        if constexpr (std::is_base_of_v<QObject, T>)
            guard = receiver;
        add(key, guard, std::move(call));
    }
    void add(const Key &key, QObject *guard, std::function<void()> call);
    void removeListener(const Key &key);
    void prune();

    QList<Listener> m_listeners;
};

} // namespace velunor
