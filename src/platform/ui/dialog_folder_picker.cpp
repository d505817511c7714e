#include "platform/ui/dialog_folder_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QTreeView>

#include "platform/one_shot_answer.h"

namespace velunor {

namespace {

// The dialog's sizes, types and dates through the program's display text. The names
// (column 0) stay as they are: they are what the clerk picks.
class DisplayTextModel : public QIdentityProxyModel {
public:
    DisplayTextModel(DialogFolderPicker::DisplayText displayText, QObject *parent)
        : QIdentityProxyModel(parent)
        , m_displayText(std::move(displayText))
    {
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const QVariant value = QIdentityProxyModel::data(index, role);
        if (role != Qt::DisplayRole || index.column() == 0 || value.typeId() != QMetaType::QString)
            return value;
        return m_displayText(value.toString());
    }

private:
    DialogFolderPicker::DisplayText m_displayText;
};

void showDisplayText(QFileDialog *dialog, const DialogFolderPicker::DisplayText &displayText)
{
    if (displayText)
        dialog->setProxyModel(new DisplayTextModel(displayText, dialog));
}

// Qt's own folder dialog (the same on every desktop, in the program's language
// and direction). A typed folder that does not exist yet is made before the
// dialog accepts it, so a new archive folder can be chosen in one step.
class FolderDialog : public QFileDialog {
public:
    FolderDialog(QWidget *parent, const QString &title, const DialogFolderPicker::DisplayText &displayText)
        : QFileDialog(parent, title)
    {
        setOption(QFileDialog::DontUseNativeDialog, true);
        setOption(QFileDialog::ShowDirsOnly, true);
        setFileMode(QFileDialog::Directory);
        setLayoutDirection(parent ? parent->layoutDirection() : QGuiApplication::layoutDirection());
        showDisplayText(this, displayText);
    }

    void accept() override
    {
        const QString chosen = selectedFiles().value(0);
        if (!chosen.isEmpty() && !QFileInfo::exists(chosen) && QFileInfo(QFileInfo(chosen).absolutePath()).isDir())
            QDir().mkpath(chosen);
        QFileDialog::accept();
    }
};

} // namespace

DialogFolderPicker::DialogFolderPicker(DisplayText displayText, Presenter presenter)
    : m_displayText(std::move(displayText))
    , m_presenter(std::move(presenter))
{
}

void DialogFolderPicker::show(QFileDialog *dialog, QWidget *parent) const
{
    if (m_presenter) {
        // A system dialog cannot live inside the program's window.
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        m_presenter(dialog, parent);
    } else {
        dialog->open();
    }
    // The dates (the last column) are shown whole; the names take what is left.
    if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = details->header();
        header->setSectionResizeMode(header->count() - 1, QHeaderView::ResizeToContents);
    }
}

QFuture<std::optional<QString>> DialogFolderPicker::pickFolder(QWidget *parent, const QString &title)
{
    const OneShotAnswer<std::optional<QString>> oneShot;
    QFuture<std::optional<QString>> future = oneShot.future();
    const auto answer = oneShot.answerer();

    auto *dialog = new FolderDialog(parent, title, m_displayText);
    dialog->setObjectName(QStringLiteral("folderPickerDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [answer](const QString &folder) { answer(QDir::toNativeSeparators(folder)); });
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int) { answer(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    show(dialog, parent);
    return future;
}

QFuture<std::optional<QString>> DialogFolderPicker::pickFile(QWidget *parent, const QString &title,
                                                             const QString &kindName, const QStringList &extensions)
{
    const OneShotAnswer<std::optional<QString>> oneShot;
    QFuture<std::optional<QString>> future = oneShot.future();
    const auto answer = oneShot.answerer();

    auto *dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("filePickerDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    showDisplayText(dialog, m_displayText);
    dialog->setLayoutDirection(parent ? parent->layoutDirection() : QGuiApplication::layoutDirection());
    // The patterns open a left-to-right isolate so "*.vlb" does not read "vlb.*" in the
    // right-to-left list. It stays open to the end of the text: Qt reads a name filter's
    // patterns from the parentheses that end it, which a closing mark would hide.
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    const QString lead = kindName.isEmpty() ? QString() : kindName + QLatin1Char(' ');
    dialog->setNameFilter(lead + QChar(0x2066) + QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [answer](const QString &file) { answer(QDir::toNativeSeparators(file)); });
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int) { answer(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    show(dialog, parent);
    return future;
}

} // namespace velunor
