/*
 * Holds the process-wide command runner, URL opener, notifier and secret protector behind one
 * mutex. Each getter builds its default on first use. Each setter replaces the held object, and a
 * null argument empties the slot so that the next getter builds the default again. Getters hand
 * out a reference to the held object.
 */
#include "platform/platform.h"

#include <QMutex>
#include <QMutexLocker>

#include "platform/notifier.h"
#include "platform/process_command_runner.h"
#include "platform/secret_protector.h"
#include "platform/simulated_workstation.h"
#include "platform/url_opener.h"

namespace velunor::Platform {

namespace {

QMutex g_mutex;
std::shared_ptr<CommandRunner> g_runner;
std::shared_ptr<UrlOpener> g_opener;
std::shared_ptr<Notifier> g_notifier;
std::shared_ptr<SecretProtector> g_protector;

// Real processes on Windows; elsewhere the simulated workstation answers every command.
std::shared_ptr<CommandRunner> defaultRunner()
{
#ifdef Q_OS_WIN
    return std::make_shared<ProcessCommandRunner>();
#else
    return std::make_shared<SimulatedWorkstation>();
#endif
}

} // namespace

CommandRunner &commandRunner()
{
    QMutexLocker lock(&g_mutex);
    if (!g_runner)
        g_runner = defaultRunner();
    return *g_runner;
}

void setCommandRunner(std::shared_ptr<CommandRunner> runner)
{
    QMutexLocker lock(&g_mutex);
    g_runner = std::move(runner);
}

UrlOpener &urlOpener()
{
    QMutexLocker lock(&g_mutex);
    if (!g_opener)
        g_opener = std::make_shared<DesktopUrlOpener>();
    return *g_opener;
}

void setUrlOpener(std::shared_ptr<UrlOpener> opener)
{
    QMutexLocker lock(&g_mutex);
    g_opener = std::move(opener);
}

Notifier &notifier()
{
    QMutexLocker lock(&g_mutex);
    if (!g_notifier)
        g_notifier = std::make_shared<ConsoleNotifier>();
    return *g_notifier;
}

void setNotifier(std::shared_ptr<Notifier> notifier)
{
    QMutexLocker lock(&g_mutex);
    g_notifier = std::move(notifier);
}

SecretProtector &secretProtector()
{
    QMutexLocker lock(&g_mutex);
    // DPAPI on Windows, the key-file protector on other systems.
    if (!g_protector) {
#ifdef Q_OS_WIN
        g_protector = std::make_shared<DpapiSecretProtector>();
#else
        g_protector = std::make_shared<KeyFileSecretProtector>();
#endif
    }
    return *g_protector;
}

void setSecretProtector(std::shared_ptr<SecretProtector> protector)
{
    QMutexLocker lock(&g_mutex);
    g_protector = std::move(protector);
}

} // namespace velunor::Platform
