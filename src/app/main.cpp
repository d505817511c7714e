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
#include "core/public.h"
#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/modal_overlay_host.h"
#include "core_archive/archive_search_index.h"
#include "core_archive/ui/worker_archive_service.h"
#include "platform/app_user_model.h"
#include "platform/platform.h"
#include "platform/single_instance.h"
#include "platform/thread_exit.h"
#include "platform/ui/dialog_folder_picker.h"
#include "platform/ui/tray_notifier.h"

int main(int argc, char **argv)
{
    using namespace velunor;

    // Before any thread_local is used: threads end cleanly.
    if (!ThreadExit::orderCleanup())
        qWarning("velunor: the thread-exit clean-up order could not be set");
    // Before the first window: the shell shows the program's toasts under the Start-menu shortcut with this id.
    if (!AppUserModel::setProcessId(QStringLiteral("com.velunor")))
        qWarning("velunor: the application user model id could not be set");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velunor"));

    // A later start hands its arguments to the running one and ends here, before
    // any settings, window or tray icon exist.
    SingleInstance instance(QStringLiteral("velunor_unique_app"));
    if (instance.claim(QApplication::arguments().mid(1)) == SingleInstance::Role::Secondary)
        return 0;

    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    // Qt's own Persian texts (its file and folder dialogs): from Qt's translations, or
    // from "translations" beside the program where a deployed Windows build carries them.
    QTranslator qtTranslations;
    for (const QString &folder : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                  QApplication::applicationDirPath() + QStringLiteral("/translations")}) {
        if (qtTranslations.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            QApplication::installTranslator(&qtTranslations);
            break;
        }
    }
    AppTheme::install(app);
    // The system's file-open and folder-pick dialogs where it has them (Windows, a desktop
    // portal). Elsewhere Qt's own, inside the window's dimmed overlay like the program's
    // own dialogs: a window of their own is frameless and undimmed where no window manager runs.
    DialogFolderPicker::Presenter inOverlay;
    if (!DialogFolderPicker::systemDialogAvailable())
        inOverlay = [](QDialog *dialog, QWidget *parent) {
            ModalOverlayHost::present(dialog, parent, QSize(820, 560));
        };
    FolderPicker::setInstance(std::make_shared<DialogFolderPicker>(enToFaDecimal, inOverlay));
    QApplication::setWindowIcon(QIcon(AppTray::IconPath));
    // Hiding the window must not end the program: only the tray's exit does.
    QApplication::setQuitOnLastWindowClosed(false);

    // The lists' search data is built in the background as soon as an archive opens.
    ArchiveSearchIndex::setEnabled(true);
    SharedPreferencesManager prefs(std::make_shared<SettingsStore>());
    // Archive maintenance runs in velunor-worker behind its progress dialog.
    ArchiveService::setInstance(std::make_shared<WorkerArchiveService>());

    AppTray tray;
    Platform::setNotifier(makeDesktopNotifier(tray.icon(), {AppTray::ProductName, AppTray::IconPath}));
    auto *root = new MyApp(prefs, tray);
    RestartWidget window(root);
    QObject::connect(&instance, &SingleInstance::handOffReceived, root, &MyApp::onSecondInstance);
    prepareMainWindow(window);

    const int code = app.exec();
    // The notifier holds the tray icon and the session bus: let it go before they do.
    Platform::setNotifier(nullptr);
    return code;
}
