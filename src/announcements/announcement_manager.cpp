/*
 * Keeps process-wide callbacks keyed by Key; each callback may be guarded by a QObject that must
 * still exist for it to be called. notifyListeners runs them when an announcement has been read,
 * and pruning drops guarded entries whose guard has been destroyed. showAnnouncementDetail opens
 * the detail dialog.
 */
#include "announcements/announcement_manager.h"

#include <QDebug>

#include "announcements/announcement_detail_dialog.h"

namespace velunor {

AnnouncementManager &AnnouncementManager::instance()
{
    static AnnouncementManager manager;
    return manager;
}

void AnnouncementManager::prune()
{
    // Entries added without a guard are never pruned.
    m_listeners.removeIf([](const Listener &l) { return l.guarded && !l.guard; });
}

void AnnouncementManager::add(const Key &key, QObject *guard, std::function<void()> call)
{
    prune();
    // A key that is already registered is ignored, so adding twice keeps only the first callback.
    for (const Listener &l : std::as_const(m_listeners))
        if (l.key == key)
            return;
    m_listeners.append({key, guard, guard != nullptr, std::move(call)});
}

void AnnouncementManager::removeListener(const Key &key)
{
    for (qsizetype i = 0; i < m_listeners.size(); ++i) {
        if (m_listeners[i].key == key) {
            m_listeners.removeAt(i);
            break;
        }
    }
    prune();
}

int AnnouncementManager::listenerCount() const
{
    int count = 0;
    for (const Listener &l : m_listeners)
        if (!l.guarded || l.guard)
            ++count;
    return count;
}

void AnnouncementManager::notifyListeners()
{
    prune();
    // Calls are made from a copy. If a callback adds or removes a listener, the size check stops
    // the loop with a warning instead of calling further entries.
    const QList<Listener> listeners = m_listeners;
    const qsizetype size = m_listeners.size();
    for (const Listener &l : listeners) {
        if (m_listeners.size() != size) {
            qWarning().noquote() << "AnnouncementManager: listeners changed while being notified";
            return;
        }
        if (l.guarded && !l.guard)
            continue;
        l.call();
    }
}

void AnnouncementManager::showAnnouncementDetail(int id, QWidget *parent, const SharedPreferencesManager &prefs,
                                                 std::function<void(bool)> onRead)
{
    auto *dialog = new AnnouncementDetailDialog(id, prefs, std::move(onRead), parent);
    // open() does not block; the dialog frees itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace velunor
