#pragma once

#include <memory>

class QObject;

namespace velunor {

class CommandRunner;
class UrlOpener;
class Notifier;
class SecretProtector;

// Process-wide platform services. Defaults suit the system the program runs on:
// real processes on Windows, the simulated workstation elsewhere. Tests replace them.
namespace Platform {

CommandRunner &commandRunner();
void setCommandRunner(std::shared_ptr<CommandRunner> runner); // nullptr: back to the default

UrlOpener &urlOpener();
void setUrlOpener(std::shared_ptr<UrlOpener> opener);

Notifier &notifier();
void setNotifier(std::shared_ptr<Notifier> notifier);

SecretProtector &secretProtector();
void setSecretProtector(std::shared_ptr<SecretProtector> protector);

} // namespace Platform

} // namespace velunor
