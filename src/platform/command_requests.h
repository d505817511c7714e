#pragma once

#include <QString>
#include <QStringList>

#include "platform/command_runner.h"

namespace velunor {

// The requests of the Windows commands the program runs: the four run modes, the two
// PowerShell forms, and the one quoting of values put into PowerShell scripts. Every
// feature builds its commands through these; the runner turns them into command lines.
namespace CommandRequests {

// `value` as a double-quoted PowerShell literal: the backtick, "$" and '"' are
// escaped with a backtick, so the text is only ever data (a "$(…)" in it runs
// nothing). Ordinary paths and names come out unchanged between the quotes.
// The typographic quotes PowerShell also reads as quotes are escaped the same way.
QString psQuote(const QString &value);
// `value` as a single-quoted PowerShell literal, where nothing expands: each
// single quote, typographic ones included, is doubled.
QString psQuoteLiteral(const QString &value);

CommandRequest direct(const QString &program, const QStringList &arguments = {});
// Through the command shell.
CommandRequest shell(const QString &program, const QStringList &arguments = {});
// A normal process with its own windows; its output is not read.
CommandRequest interactive(const QString &program, const QStringList &arguments = {});
// Started and left running.
CommandRequest detached(const QString &program, const QStringList &arguments = {});
// "powershell.exe -NoProfile -Command Start-Process -FilePath "<path>" -Verb RunAs -Wait", direct.
CommandRequest elevated(const QString &path);
// "powershell.exe -NoProfile -Command <script>", direct.
CommandRequest powershell(const QString &script);
// "powershell -NoProfile -NonInteractive -Command <script>", direct: for scripts that
// must never stop on a prompt (background clean-up, signature checks).
CommandRequest quietPowershell(const QString &script);

} // namespace CommandRequests

} // namespace velunor
