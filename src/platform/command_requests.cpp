/*
 * Builds CommandRequests for the run modes and the PowerShell invocations, and quotes values for
 * use inside PowerShell scripts. Every builder goes through one helper that sets the program,
 * arguments and mode, leaving the timeout, working directory and input at their defaults.
 * elevated() combines psQuote with powershell().
 */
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

// PowerShell takes the typographic quotes U+2018 to U+201B as single quotes and
// U+201C to U+201E as double quotes.
bool isTypographicQuote(QChar c) { return c.unicode() >= 0x2018 && c.unicode() <= 0x201E; }
// Only U+2018 to U+201B count as single quotes; U+201C to U+201E are double quotes and need no
// doubling in a single-quoted literal.
bool isSingleQuoteLike(QChar c) { return c == QLatin1Char('\'') || (isTypographicQuote(c) && c.unicode() <= 0x201B); }

} // namespace

QString psQuote(const QString &value)
{
    QString escaped;
    // The reserve covers the two enclosing quotes; each escape grows the string beyond that.
    escaped.reserve(value.size() + 2);
    for (const QChar c : value) {
        // A backtick before a character with no escape meaning stands for the
        // character itself, so the typographic single quotes take one as well.
        if (c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('"') || isTypographicQuote(c))
            escaped.append(QLatin1Char('`'));
        escaped.append(c);
    }
    // For example, a$b comes out as "a`$b", enclosed in double quotes.
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString psQuoteLiteral(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size() + 2);
    for (const QChar c : value) {
        // A quote-like character is appended twice: it's becomes 'it''s', and a typographic single
        // quote is doubled as itself.
        if (isSingleQuoteLike(c))
            escaped.append(c);
        escaped.append(c);
    }
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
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
    // The path is double-quoted with escapes, so a "$" in it does not expand inside the
    // Start-Process line.
    return powershell(QStringLiteral("Start-Process -FilePath ") + psQuote(path)
                      + QStringLiteral(" -Verb RunAs -Wait"));
}

CommandRequest powershell(const QString &script)
{
    return direct(QStringLiteral("powershell.exe"), {QStringLiteral("-NoProfile"), QStringLiteral("-Command"), script});
}

CommandRequest quietPowershell(const QString &script)
{
    // Unlike powershell(), this names "powershell" without ".exe" and adds -NonInteractive.
    return direct(
        QStringLiteral("powershell"),
        {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"), script});
}

} // namespace velunor::CommandRequests
