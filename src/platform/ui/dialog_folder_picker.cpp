#include "platform/ui/dialog_folder_picker.h"

#include <QDir>
#include <QFileDialog>

#include "platform/one_shot_answer.h"

namespace velunor {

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
