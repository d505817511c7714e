#include "platform/file_system.h"

#include <QDir>

#include "platform/command_runner.h"
#include "platform/platform.h"

namespace velunor::FileSystem {

void hideFolder(const QString &path)
{
    // Runs on every platform through the command runner: the simulated
    // workstation answers it without starting anything.
    try {
        Platform::commandRunner()
            .run(QStringLiteral("attrib"), {QStringLiteral("+h"), QDir::toNativeSeparators(path)}, RunMode::Direct,
                 10000)
            .waitForFinished();
    } catch (...) {
    }
}

} // namespace velunor::FileSystem
