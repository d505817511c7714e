/*
 * Each action builds one CommandRequest (or program and argument list), runs it through
 * Platform::commandRunner() and turns the CommandResult into its answer in a continuation.
 * isElevated and relaunchElevated count only a successful run, launchInstaller counts a mere
 * start, and isRasEntryConnected reads the command's output text.
 */
#include "platform/system_actions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include "platform/command_runner.h"
#include "platform/platform.h"

namespace velunor::SystemActions {

QFuture<bool> isElevated()
{
    return Platform::commandRunner()
        .run(QStringLiteral("net"), {QStringLiteral("session")})
        .then([](const CommandResult &r) { return r.succeeded(); });
}

QFuture<bool> relaunchElevated()
{
    CommandRequest request;
    request.program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    request.mode = RunMode::ElevatedStart;
    return Platform::commandRunner().run(request).then([](const CommandResult &r) { return r.succeeded(); });
}

QFuture<bool> launchInstaller(const QString &path)
{
    CommandRequest request;
    request.mode = RunMode::Detached;
    const QString nativePath = QDir::toNativeSeparators(path);
    // The test is case-insensitive and looks at the file name only, so "Setup.MSI" runs as
    // "msiexec /i <native path>" while "tool.exe" is itself the program.
    if (QFileInfo(path).fileName().toLower().endsWith(QStringLiteral(".msi"))) {
        request.program = QStringLiteral("msiexec");
        request.arguments = {QStringLiteral("/i"), nativePath};
    } else {
        request.program = nativePath;
    }
    // Only r.started is checked, so the future is true as soon as the detached installer has
    // begun, whatever it does afterwards.
    return Platform::commandRunner().run(request).then([](const CommandResult &r) { return r.started; });
}

QFuture<std::optional<bool>> isRasEntryConnected(const QString &entryName)
{
    return Platform::commandRunner()
        .run(QStringLiteral("rasdial"), {})
        .then([entryName](const CommandResult &r) -> std::optional<bool> {
            if (!r.started) {
                qWarning().noquote() << QStringLiteral("Error checking VPN status: ") + r.errorText();
                return std::nullopt;
            }
            // A plain substring test on the whole output: an entry named "VPN" also counts as
            // connected when "Office VPN" is listed.
            return r.outputText().contains(entryName);
        });
}

} // namespace velunor::SystemActions
