#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

#include "app/app_tray.h"
#include "app/my_app.h"
#include "app/restart_widget.h"
#include "app/window_setup.h"
#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_search_index.h"
#include "core_archive/ui/worker_archive_service.h"
#include "platform/single_instance.h"
#include "platform/thread_exit.h"
#include "platform/ui/dialog_folder_picker.h"

int main(int argc, char **argv)
{
    using namespace velunor;

    // Before any thread_local is used: threads end cleanly.
    if (!ThreadExit::orderCleanup())
        qWarning("velunor: the thread-exit clean-up order could not be set");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velunor"));

    // A later start hands its arguments to the running one and ends here, before
    // any settings, window or tray icon exist.
    SingleInstance instance(QStringLiteral("velunor_unique_app"));
    if (instance.claim(QApplication::arguments().mid(1)) == SingleInstance::Role::Secondary)
        return 0;

    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QTranslator qtTranslations;
    if (qtTranslations.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslations);
    AppTheme::install(app);
    FolderPicker::setInstance(std::make_shared<DialogFolderPicker>());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/logo/app_icon.ico")));
    // Hiding the window must not end the program: only the tray's exit does.
    QApplication::setQuitOnLastWindowClosed(false);

    // Every index opened from here on carries the letters tables.
    LetterStore::registerSchemaHook();
    // The lists' search data is built in the background as soon as an archive opens.
    ArchiveSearchIndex::setEnabled(true);
    SharedPreferencesManager prefs(std::make_shared<SettingsStore>());
    // Archive maintenance runs in velunor-worker behind its progress dialog.
    ArchiveService::setInstance(std::make_shared<WorkerArchiveService>());

    AppTray tray;
    auto *root = new MyApp(prefs, tray);
    RestartWidget window(root);
    QObject::connect(&instance, &SingleInstance::handOffReceived, root, &MyApp::onSecondInstance);
    prepareMainWindow(window);

    return app.exec();
}
