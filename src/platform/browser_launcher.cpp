/*
 * Starts a browser for an address and reports the outcome through futures. When the URL opener
 * does not start browser programs, both launchers hand the address to it and wrap its answer in a
 * finished future. Otherwise they build a CommandRequest for the command runner, and a
 * continuation turns its result into a bool or an exception. The script launcher first writes a
 * generated script to the temporary directory, runs it with wscript.exe, and removes the file once
 * the command has ended.
 */
#include "platform/browser_launcher.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QPromise>
#include <QUrl>

#include "platform/atomic_writer.h"
#include "platform/command_runner.h"
#include "platform/platform.h"
#include "platform/system_paths.h"
#include "platform/url_opener.h"

namespace velunor {

QFuture<void> failedLaunch(const QString &message)
{
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    // The exception is set between start() and finish(), so anyone waiting on the future has
    // BrowserLaunchError thrown instead of getting a result.
    promise.setException(BrowserLaunchError(message));
    promise.finish();
    return future;
}

QFuture<bool> startEdge(const QString &address)
{
    // The opener's answer is wrapped in a future that has already finished, so both branches give
    // the caller the same type.
    if (!Platform::urlOpener().startsBrowserPrograms()) {
        QPromise<bool> promise;
        QFuture<bool> future = promise.future();
        promise.start();
        promise.addResult(Platform::urlOpener().openUrl(QUrl(address)));
        promise.finish();
        return future;
    }
    // Only whether the process started decides the result, because a detached request awaits no
    // exit code.
    return Platform::commandRunner().run(*edgeLaunchCommand(address)).then([](const CommandResult &r) {
        return r.started;
    });
}

bool isSafeBrowserAddress(const QString &address)
{
    if (address.isEmpty() || address.startsWith(QLatin1Char('-')))
        return false;
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

std::optional<CommandRequest> edgeLaunchCommand(const QString &address)
{
    if (!isSafeBrowserAddress(address))
        return std::nullopt;
    CommandRequest request;
    request.program = QStringLiteral("msedge");
    request.arguments = {address};
    request.mode = RunMode::Detached;
    return request;
}

namespace SimpleIELauncher {

std::optional<QString> launchScript(const QString &address)
{
    for (const QChar c : address) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return std::nullopt;
    }
    QString literal = address;
    // Doubling is the script language's escape inside a string literal: a"b becomes a""b, so the
    // address stays one string.
    literal.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QStringLiteral("Set ie = CreateObject(\"InternetExplorer.Application\")\n"
                          "ie.Visible = True\n"
                          "ie.Navigate \"%1\"")
        .arg(literal);
}

QString scriptFileName(qint64 epochMs) { return QStringLiteral("launch_ie_%1.vbs").arg(epochMs); }

CommandRequest scriptCommand(const QString &scriptPath)
{
    CommandRequest request;
    request.program = QStringLiteral("wscript.exe");
    request.arguments = {scriptPath};
    return request;
}

QFuture<void> launchIE(const QString &address)
{
    const QString failure = QStringLiteral("Failed to launch IE: ");
    const std::optional<QString> script = launchScript(address);
    if (!script) {
        // The address is logged percent-encoded, so a control character in it cannot split the log
        // line.
        qWarning().noquote() << "Blocked unsafe url:" << address.toUtf8().toPercentEncoding();
        return failedLaunch(failure + QStringLiteral("invalid address"));
    }
    if (!Platform::urlOpener().startsBrowserPrograms()) {
        if (Platform::urlOpener().openInLegacyBrowser(QUrl(address)))
            return QtFuture::makeReadyFuture();
        return failedLaunch(failure);
    }
    const QString scriptPath
        = QDir(SystemPaths::tempDir()).filePath(scriptFileName(QDateTime::currentMSecsSinceEpoch()));
    // UTF-16 with a byte-order mark, so the script host reads any address as written.
    QByteArray bytes("\xFF\xFE", 2);
    // size() counts UTF-16 code units of two bytes each, so a 10-character script adds 20 bytes
    // after the 2-byte mark.
    bytes.append(reinterpret_cast<const char *>(script->utf16()), script->size() * 2);
    QString error;
    if (!AtomicWriter::write(scriptPath, bytes, &error))
        return failedLaunch(failure + error);
    // scriptPath and failure are captured by value because the continuation runs after launchIE
    // has returned, on the runner's thread.
    return Platform::commandRunner().run(scriptCommand(scriptPath)).then([scriptPath, failure](const CommandResult &r) {
        // The script is removed before the result is checked, so it is deleted whether or not the
        // launch succeeded; the throw below makes the returned future fail with
        // BrowserLaunchError.
        QFile::remove(scriptPath);
        if (!r.started || r.exitCode != 0)
            throw BrowserLaunchError(failure + r.errorText());
    });
}

} // namespace SimpleIELauncher

} // namespace velunor
