#pragma once

#include <functional>

#include <QByteArray>
#include <QFuture>
#include <QString>

namespace velunor {

class CommandRunner;

// A plain GET's answer: `status` 0 when no HTTP answer arrived (network error,
// time-out, a body over the size limit).
struct TextReply {
    int status = 0;
    QByteArray body;
};

// What the workstation-setup page needs from outside, so tests can script it:
// the command runner, pauses, a plain GET with a limit on the whole exchange, and
// file downloads (downloadFile's contract).
struct SoftwareServices {
    std::function<CommandRunner &()> runner;
    std::function<QFuture<void>(int ms)> wait;
    std::function<QFuture<TextReply>(const QString &url, int timeoutMs)> fetchText;
    std::function<QFuture<bool>(const QString &localPath, const QString &url, std::function<void(double)> onProgress)>
        download;

    // Copies a file over another (Windows paths); false with `error` set when it cannot.
    std::function<bool(const QString &from, const QString &to, QString *error)> copyFile;

    // The platform's runner, timers, the network and downloadFile.
    static SoftwareServices standard();
};

// One GET of `url`, given up after `timeoutMs` for the whole exchange; redirects
// only within the origin; at most 64 KiB of body.
QFuture<TextReply> fetchText(const QString &url, int timeoutMs);

} // namespace velunor
