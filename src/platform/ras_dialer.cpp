/*
 * Provides the process-wide RAS dialler: the RasDialW one on Windows and the simulated one
 * elsewhere. It is created on first use under its own mutex and can be replaced through
 * setRasDialer.
 */
#include "platform/ras_dialer.h"

#include <QMutex>
#include <QMutexLocker>

#ifdef Q_OS_WIN
#include <QtConcurrent/QtConcurrentRun>
#include <ras.h>
#include <windows.h>
#else
#include "platform/simulated_vpn_link.h"
#endif

namespace velunor {

namespace {

#ifdef Q_OS_WIN
// RasDialW without a notifier blocks until the dial has ended, so it runs on a
// pool thread. The password goes into the dial parameters only.
class WindowsRasDialer : public RasDialer {
public:
    QFuture<DialResult> dial(const DialRequest &request) override
    {
        return QtConcurrent::run([request]() -> DialResult {
            RASDIALPARAMSW params{};
            params.dwSize = sizeof(params);
            // Each field is cut to its buffer's maximum length; toWCharArray writes no terminator,
            // so the zero-initialised params supply it.
            request.entry.left(RAS_MaxEntryName).toWCharArray(params.szEntryName);
            request.userName.left(UNLEN).toWCharArray(params.szUserName);
            request.password.left(PWLEN).toWCharArray(params.szPassword);
            const std::wstring book = request.phoneBook.toStdWString();
            HRASCONN connection = nullptr;
            const DWORD error = RasDialW(nullptr, book.c_str(), &params, 0, nullptr, &connection);
            // The copy of the password inside params is wiped as soon as the call returns,
            // whatever the outcome.
            SecureZeroMemory(params.szPassword, sizeof(params.szPassword));
            if (error == ERROR_SUCCESS)
                return {true, {}};
            // A failed dial can still leave a connection handle, which is hung up before
            // returning.
            if (connection)
                RasHangUpW(connection);
            // The failure text is only the decimal RAS error code.
            return {false, QString::number(error)};
        });
    }
};
#endif

QMutex g_mutex;
std::shared_ptr<RasDialer> g_dialer;

std::shared_ptr<RasDialer> defaultDialer()
{
#ifdef Q_OS_WIN
    return std::make_shared<WindowsRasDialer>();
#else
    return std::make_shared<SimulatedRasDialer>();
#endif
}

} // namespace

namespace Platform {

RasDialer &rasDialer()
{
    QMutexLocker lock(&g_mutex);
    if (!g_dialer)
        g_dialer = defaultDialer();
    return *g_dialer;
}

void setRasDialer(std::shared_ptr<RasDialer> dialer)
{
    QMutexLocker lock(&g_mutex);
    g_dialer = std::move(dialer);
}

} // namespace Platform

} // namespace velunor
