#include "platform/file_system.h"

#include <QDir>
#include <QFileDevice>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/command_runner.h"
#include "platform/platform.h"

namespace velunor::FileSystem {

bool flushToDisk(QFileDevice &file)
{
    if (!file.flush())
        return false;
    const int fd = file.handle();
    if (fd < 0)
        return false;
#ifdef Q_OS_WIN
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != 0;
#else
    return ::fsync(fd) == 0;
#endif
}

bool renameReplacing(const QString &from, const QString &to, QString *error)
{
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), ec);
    if (ec && error)
        *error = QString::fromLocal8Bit(ec.message());
    return !ec;
}

void hideFolder(const QString &path)
{
    // Runs on every platform through the command runner: the simulated
    // workstation answers it without starting anything.
    try {
        Platform::commandRunner()
            .run(QStringLiteral("attrib"), {QStringLiteral("+h"), QDir::toNativeSeparators(path)},
                 RunMode::Direct, 10000)
            .waitForFinished();
    } catch (...) {
    }
}

} // namespace velunor::FileSystem
