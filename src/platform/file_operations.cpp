#include "platform/file_operations.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include "platform/file_sync.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace velunor {

namespace {

QMutex g_mutex;
std::shared_ptr<FileOperations> g_operations;

} // namespace

bool FileOperations::open(QFile &file, QIODevice::OpenMode mode, QFileDevice::Permissions permissions, QString *error)
{
    const bool ok = permissions ? file.open(mode, permissions) : file.open(mode);
    if (!ok && error)
        *error = file.errorString();
    return ok;
}

bool FileOperations::write(QFile &file, QByteArrayView bytes, QString *error)
{
    // A disk that fills part-way through takes some of the bytes without an error;
    // writing the rest then tells why (a full disk), where the short count alone would not.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            if (error)
                *error = file.errorString();
            return false;
        }
        done += n;
    }
    return true;
}

bool FileOperations::flush(QFile &file, QString *error)
{
    bool ok = file.flush();
    if (!ok) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const int fd = file.handle();
#ifdef Q_OS_WIN
    ok = fd >= 0 && ::_commit(fd) == 0;
#else
    ok = fd >= 0 && ::fsync(fd) == 0;
#endif
    // The file's own error is not set by the sync (a disk found full only now says so through errno).
    if (!ok && error)
        *error = fd >= 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
    return ok;
}

bool FileOperations::rename(const QString &from, const QString &to, QString *error)
{
    namespace fs = std::filesystem;
    const fs::path source(from.toStdU16String());
    const fs::path target(to.toStdU16String());
    std::error_code ec;
    fs::rename(source, target, ec);
#ifdef Q_OS_WIN
    // Windows refuses to replace a file that another program has open (the archive's
    // other process reading it, a virus scanner, the search indexer). They hold it
    // for a moment only, so the replace is tried again for a short while.
    QDeadlineTimer deadline(kReplaceRetryMs);
    std::error_code probe;
    for (int pause = 2; ec && fs::is_regular_file(target, probe) && !deadline.hasExpired();
         pause = std::min(pause * 2, 50)) {
        QThread::msleep(pause);
        fs::rename(source, target, ec);
    }
#endif
    if (ec && error)
        *error = QString::fromLocal8Bit(ec.message());
    return !ec;
}

bool FileOperations::syncFiles(const QStringList &paths, QString *error) { return FileSync::syncFiles(paths, error); }

std::shared_ptr<FileOperations> FileOperations::current()
{
    QMutexLocker lock(&g_mutex);
    if (!g_operations)
        g_operations = std::make_shared<FileOperations>();
    return g_operations;
}

void FileOperations::install(std::shared_ptr<FileOperations> operations)
{
    QMutexLocker lock(&g_mutex);
    g_operations = std::move(operations);
}

} // namespace velunor
