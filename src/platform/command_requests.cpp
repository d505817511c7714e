#include "platform/command_requests.h"

namespace velunor::CommandRequests {

namespace {

CommandRequest request(const QString &program, const QStringList &arguments, RunMode mode)
{
    CommandRequest r;
    r.program = program;
    r.arguments = arguments;
    r.mode = mode;
    return r;
}

} // namespace

QString psQuote(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size() + 2);
    for (const QChar c : value) {
        if (c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('"'))
            escaped.append(QLatin1Char('`'));
        escaped.append(c);
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

CommandRequest direct(const QString &program, const QStringList &arguments)
{
    return request(program, arguments, RunMode::Direct);
}

CommandRequest shell(const QString &program, const QStringList &arguments)
{
    return request(program, arguments, RunMode::Cmd);
}

CommandRequest interactive(const QString &program, const QStringList &arguments)
{
    return request(program, arguments, RunMode::Interactive);
}

CommandRequest detached(const QString &program, const QStringList &arguments)
{
    return request(program, arguments, RunMode::Detached);
}

CommandRequest elevated(const QString &path)
{
    return powershell(QStringLiteral("Start-Process -FilePath ") + psQuote(path)
                      + QStringLiteral(" -Verb RunAs -Wait"));
}

CommandRequest powershell(const QString &script)
{
    return direct(QStringLiteral("powershell.exe"), {QStringLiteral("-NoProfile"), QStringLiteral("-Command"), script});
}

CommandRequest quietPowershell(const QString &script)
{
    return direct(
        QStringLiteral("powershell"),
        {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"), script});
}

} // namespace velunor::CommandRequests
