#include "platform/ui/dialog_folder_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QOperatingSystemVersion>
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

// Qt's own folder dialog makes a typed folder that does not exist yet before it
// accepts it, so a new archive folder can be chosen in one step. (Qt shows no
// subclass of QFileDialog as the system's dialog.)
class NewFolderDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QString chosen = selectedFiles().value(0);
        if (!chosen.isEmpty() && !QFileInfo::exists(chosen) && QFileInfo(QFileInfo(chosen).absolutePath()).isDir())
            QDir().mkpath(chosen);
        QFileDialog::accept();
    }
};

// Qt builds its own dialog's widgets at once only where the platform has no file
// dialog to offer.
bool platformOffersDialog()
{
    const QFileDialog probe;
    return !probe.findChild<QWidget *>();
}

} // namespace

DialogFolderPicker::DialogFolderPicker(DisplayText displayText, Presenter presenter)
    : m_displayText(std::move(displayText))
    , m_presenter(std::move(presenter))
{
}

bool DialogFolderPicker::systemDialogAvailable()
{
    return QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows || platformOffersDialog();
}

QFileDialog *DialogFolderPicker::makeDialog(QWidget *parent, const QString &title, bool folder) const
{
    // Without a presenter a plain QFileDialog: Qt opens the system's dialog for it where there is one.
    QFileDialog *dialog = m_presenter && folder ? new NewFolderDialog(parent, title) : new QFileDialog(parent, title);
    dialog->setLayoutDirection(parent ? parent->layoutDirection() : QGuiApplication::layoutDirection());
    if (m_presenter) {
        // A system dialog cannot live inside the program's window.
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        if (m_displayText)
            dialog->setProxyModel(new DisplayTextModel(m_displayText, dialog));
    }
    return dialog;
}

QFuture<std::optional<QString>> DialogFolderPicker::open(QFileDialog *dialog, QWidget *parent) const
{
    const OneShotAnswer<std::optional<QString>> oneShot;
    QFuture<std::optional<QString>> future = oneShot.future();
    const auto answer = oneShot.answerer();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [answer](const QString &path) { answer(QDir::toNativeSeparators(path)); });
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int) { answer(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    if (!m_presenter) {
        dialog->open();
        return future;
    }
    m_presenter(dialog, parent);
    // The dates (the last column) are shown whole; the names take what is left.
    if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = details->header();
        header->setSectionResizeMode(header->count() - 1, QHeaderView::ResizeToContents);
    }
    return future;
}

QFuture<std::optional<QString>> DialogFolderPicker::pickFolder(QWidget *parent, const QString &title)
{
    QFileDialog *dialog = makeDialog(parent, title, true);
    dialog->setObjectName(QStringLiteral("folderPickerDialog"));
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setFileMode(QFileDialog::Directory);
    return open(dialog, parent);
}

QFuture<std::optional<QString>> DialogFolderPicker::pickFile(QWidget *parent, const QString &title,
                                                             const QString &kindName, const QStringList &extensions)
{
    QFileDialog *dialog = makeDialog(parent, title, false);
    dialog->setObjectName(QStringLiteral("filePickerDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The patterns open a left-to-right isolate so "*.vlb" does not read "vlb.*" in a
    // right-to-left list. It stays open to the end of the text: Qt reads a name filter's
    // patterns from the parentheses that end it, which a closing mark would hide.
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    const QString lead = kindName.isEmpty() ? QString() : kindName + QLatin1Char(' ');
    dialog->setNameFilter(lead + QChar(0x2066) + QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    return open(dialog, parent);
}

} // namespace velunor
