#include "platform/folder_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>

#include "platform/one_shot_answer.h"

namespace velunor {

namespace {

QMutex g_mutex;
std::shared_ptr<FolderPicker> g_picker;

} // namespace

FolderPicker &FolderPicker::instance()
{
    QMutexLocker lock(&g_mutex);
    if (!g_picker)
        g_picker = std::make_shared<DialogFolderPicker>();
    return *g_picker;
}

void FolderPicker::setInstance(std::shared_ptr<FolderPicker> picker)
{
    QMutexLocker lock(&g_mutex);
    g_picker = std::move(picker);
}

QFuture<std::optional<QString>> DialogFolderPicker::pickFolder(QWidget *parent, const QString &title)
{
    const OneShotAnswer<std::optional<QString>> oneShot;
    QFuture<std::optional<QString>> future = oneShot.future();
    const auto answer = oneShot.answerer();

    auto *dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [answer](const QString &folder) { answer(QDir::toNativeSeparators(folder)); });
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int) { answer(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    dialog->open();
    return future;
}

} // namespace velunor
