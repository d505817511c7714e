#include "platform/file_system.h"

#include <QDir>

#include <filesystem>
#include <system_error>

#include "platform/command_runner.h"
#include "platform/platform.h"

namespace velunor::FileSystem {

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
