#pragma once

#include <optional>

#include <QList>
#include <QStringList>

#include "platform/folder_picker.h"

namespace velunor::test {

// Answers the scripted folders in order (nothing once they run out) and
// records the titles it was asked with.
class ScriptedFolderPicker : public FolderPicker {
public:
    QList<std::optional<QString>> answers;
    QStringList titles;

    QFuture<std::optional<QString>> pickFolder(QWidget *, const QString &title) override
    {
        titles.append(title);
        return QtFuture::makeReadyFuture(answers.isEmpty() ? std::optional<QString>() : answers.takeFirst());
    }

    QList<std::optional<QString>> fileAnswers;
    QFuture<std::optional<QString>> pickFile(QWidget *, const QString &title, const QString &,
                                             const QStringList &) override
    {
        titles.append(title);
        return QtFuture::makeReadyFuture(fileAnswers.isEmpty() ? std::optional<QString>() : fileAnswers.takeFirst());
    }
};

} // namespace velunor::test
