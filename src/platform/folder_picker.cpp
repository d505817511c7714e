#include "platform/folder_picker.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

namespace velunor {

namespace {

// Stands in until the program installs its dialog picker at start: answers
// "no folder" instead of failing where no interface exists (the worker).
class NoFolderPicker : public FolderPicker {
public:
    QFuture<std::optional<QString>> pickFolder(QWidget *, const QString &) override
    {
        qWarning() << "no folder picker installed";
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
};

QMutex g_mutex;
std::shared_ptr<FolderPicker> g_picker;

} // namespace

FolderPicker &FolderPicker::instance()
{
    QMutexLocker lock(&g_mutex);
    if (!g_picker)
        g_picker = std::make_shared<NoFolderPicker>();
    return *g_picker;
}

void FolderPicker::setInstance(std::shared_ptr<FolderPicker> picker)
{
    QMutexLocker lock(&g_mutex);
    g_picker = std::move(picker);
}

QFuture<std::optional<QString>> FolderPicker::pickFile(QWidget *, const QString &, const QString &, const QStringList &)
{
    return QtFuture::makeReadyFuture(std::optional<QString>());
}

} // namespace velunor
