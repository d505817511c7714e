#include "platform/file_sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <vector>

namespace velunor::FileSync {

#ifdef Q_OS_WIN

bool syncFiles(const QStringList &paths, QString *error)
{
    // Windows has no group flush short of the whole volume (which needs an
    // administrator): each file's buffers are flushed in turn.
    for (const QString &path : paths) {
        const std::wstring native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
        HANDLE handle = ::CreateFileW(native.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (error)
                *error = QStringLiteral("%1: Windows error %2").arg(path).arg(::GetLastError());
            return false;
        }
        const bool flushed = ::FlushFileBuffers(handle) != 0;
        const DWORD code = ::GetLastError();
        ::CloseHandle(handle);
        if (!flushed) {
            if (error)
                *error = QStringLiteral("%1: Windows error %2").arg(path).arg(code);
            return false;
        }
    }
    return true;
}

void startWriteback(QFile &, qint64, qint64) { }

#else

namespace {

bool failWith(const QString &path, int code, QString *error)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
    return false;
}

} // namespace

bool syncFiles(const QStringList &paths, QString *error)
{
    // One sync of each file system the files live on. A data sync per file
    // costs the disk a cache flush per file; one file-system sync writes them
    // all with one journal commit and one flush (about twice as fast on a batch
    // of PDFs here). A write-back failure of any file of that file system, not
    // yet reported, is reported by it.
    std::vector<dev_t> synced;
    for (const QString &path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return failWith(path, errno, error);
        struct stat info { };
        bool ok = ::fstat(fd, &info) == 0;
        if (ok && std::find(synced.begin(), synced.end(), info.st_dev) == synced.end()) {
#ifdef Q_OS_LINUX
            ok = ::syncfs(fd) == 0;
#else
            ok = ::fsync(fd) == 0;
#endif
            if (ok)
                synced.push_back(info.st_dev);
        }
        const int code = errno;
        ::close(fd);
        if (!ok)
            return failWith(path, code, error);
    }
    return true;
}

void startWriteback(QFile &file, qint64 offset, qint64 length)
{
#ifdef Q_OS_LINUX
    const int fd = file.handle();
    if (fd >= 0 && length > 0)
        ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(file);
    Q_UNUSED(offset);
    Q_UNUSED(length);
#endif
}

#endif

} // namespace velunor::FileSync
