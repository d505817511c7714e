#pragma once

#include <memory>

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>

namespace velunor {

// The steps of writing a file, one call each, so that a test can make any of
// them fail like a failing device. Every writer of the program goes through
// current(); nothing else touches these steps directly.
class FileOperations {
public:
    static constexpr int kReplaceRetryMs = 1000;

    virtual ~FileOperations() = default;

    // Each step answers false with a reason in `error` on failure.
    virtual bool open(QFile &file, QIODevice::OpenMode mode, QFileDevice::Permissions permissions, QString *error);
    virtual bool write(QFile &file, QByteArrayView bytes, QString *error);
    // Qt's buffer, then the system's (fsync, or _commit on Windows).
    virtual bool flush(QFile &file, QString *error);
    // Moves `from` over `to`, replacing a file already there. The paths reach the
    // system as UTF-16, never through the local 8-bit code page. On Windows a file
    // that another program holds open is tried again for up to kReplaceRetryMs.
    virtual bool rename(const QString &from, const QString &to, QString *error);
    // The closed files at `paths` reach the disk in one step (FileSync::syncFiles),
    // for writers that make a batch of files durable before renaming any of them.
    virtual bool syncFiles(const QStringList &paths, QString *error);

    static std::shared_ptr<FileOperations> current();
    // Process-wide; nullptr puts the real operations back. Tests only.
    static void install(std::shared_ptr<FileOperations> operations);
};

} // namespace velunor
