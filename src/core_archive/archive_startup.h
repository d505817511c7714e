#pragma once

#include <functional>
#include <memory>

#include <QFuture>
#include <QString>

#include "core_archive/archive_tasks.h"

class QWidget;

namespace velunor {

class SharedPreferencesManager;

// What the start-up checks need of the window they run for.
class StartupSurface {
public:
    virtual ~StartupSurface() = default;

    // Whether the window is still open; every step after a wait asks first.
    virtual bool isMounted() const = 0;
    // The parent of the tasks' progress dialogs.
    virtual QWidget *context() const = 0;
    // The two questions; true answers "rebuild the index".
    virtual QFuture<bool> askForeignIndex() = 0;
    virtual QFuture<bool> askLostIndex() = 0;
    // A green snack bar with a text that is shown as it is.
    virtual void showSuccess(const QString &text) = 0;
};

// The checks run once per process when the main window has an archive folder:
// open the index, then at most one of: migrate an older layout, a requested
// full rebuild, the one-time date repair, a foreign index or a lost index.
class ArchiveStartup final {
public:
    ArchiveStartup() = delete;

    // Set once a run has found its folder; cleared after the archive moved.
    static bool hasRun();
    static void setHasRun(bool value);

    // Finishes when the checks are over. Only a failure of the migration step
    // reaches the future; `onChanged` asks the window to reload its archive pages.
    static QFuture<void> run(std::shared_ptr<StartupSurface> surface, const QString &archivePath,
                             std::function<void()> onChanged, SharedPreferencesManager &prefs);

    static QString foreignIndexTitle();
    static QString foreignIndexBody();
    static QString lostIndexTitle();
    static QString lostIndexBody();
    static QString laterLabel();
    static QString rebuildLabel();

    // Snack texts, digits in Persian.
    static QString migratedText(const TaskResult &result);
    static QString datesRepairedText(const TaskResult &result);
    static QString foreignRebuiltText(const TaskResult &result);
    static QString lostRebuiltText(const TaskResult &result);
};

} // namespace velunor
