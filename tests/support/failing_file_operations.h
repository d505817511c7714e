#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <map>
#include <memory>

#include "platform/file_operations.h"

namespace velunor::test {

// A disk that fails on cue: the chosen call of one file step (open, write,
// flush, rename or the sync of a batch) fails with `reason`; every other call does the real thing.
// Install it for a test's scope with ScopedFileOperations.
class FailingFileOperations : public FileOperations {
public:
    enum class Step { Open, Write, Flush, Rename, Sync };

    // Fails the `nth` call (1-based) of `step` and every later one when `sticky`.
    void failAt(Step step, int nth = 1, bool sticky = false)
    {
        QMutexLocker lock(&m_mutex);
        m_failures[step] = {nth, sticky};
    }
    int calls(Step step) const
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_calls.find(step);
        return it == m_calls.end() ? 0 : it->second;
    }
    // Targets of the renames that went through.
    QStringList renamedTo() const
    {
        QMutexLocker lock(&m_mutex);
        return m_renamed;
    }

    QString reason = QStringLiteral("injected device failure");

    bool open(QFile &file, QIODevice::OpenMode mode, QFileDevice::Permissions permissions, QString *error) override
    {
        return failing(Step::Open, error) ? false : FileOperations::open(file, mode, permissions, error);
    }
    bool write(QFile &file, QByteArrayView bytes, QString *error) override
    {
        if (failing(Step::Write, error)) {
            // A device that fails part-way leaves some bytes behind.
            file.write(bytes.data(), bytes.size() / 2);
            return false;
        }
        return FileOperations::write(file, bytes, error);
    }
    bool flush(QFile &file, QString *error) override
    {
        return failing(Step::Flush, error) ? false : FileOperations::flush(file, error);
    }
    bool rename(const QString &from, const QString &to, QString *error) override
    {
        if (failing(Step::Rename, error))
            return false;
        const bool ok = FileOperations::rename(from, to, error);
        if (ok) {
            QMutexLocker lock(&m_mutex);
            m_renamed.append(to);
        }
        return ok;
    }

    bool syncFiles(const QStringList &paths, QString *error) override
    {
        return failing(Step::Sync, error) ? false : FileOperations::syncFiles(paths, error);
    }

private:
    struct Failure {
        int nth = 0;
        bool sticky = false;
    };

    bool failing(Step step, QString *error)
    {
        QMutexLocker lock(&m_mutex);
        const int call = ++m_calls[step];
        const auto it = m_failures.find(step);
        if (it == m_failures.end())
            return false;
        const bool fail = call == it->second.nth || (it->second.sticky && call > it->second.nth);
        if (fail && error)
            *error = reason;
        return fail;
    }

    mutable QMutex m_mutex;
    std::map<Step, Failure> m_failures;
    std::map<Step, int> m_calls;
    QStringList m_renamed;
};

// Installs `operations` as the process's file steps until the end of the scope.
class ScopedFileOperations {
public:
    explicit ScopedFileOperations(std::shared_ptr<FileOperations> operations)
    {
        FileOperations::install(std::move(operations));
    }
    ~ScopedFileOperations() { FileOperations::install(nullptr); }
    ScopedFileOperations(const ScopedFileOperations &) = delete;
    ScopedFileOperations &operator=(const ScopedFileOperations &) = delete;
};

} // namespace velunor::test
