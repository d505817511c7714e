#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;
#include <QNetworkReply>

namespace velunor {

using VpnRouteList = QList<QMap<QString, QString>>;

// The start-up settings the server hands out at every start.
struct SetupSettings {
    QString appVersion; // text form of `app_version`; empty when absent
    QString updateLink; // text form of `update_link`; empty when absent
    bool versionAccepted = false;
    std::optional<VpnRouteList> vpnRoutes; // absent or null: the stored routes stay
};

enum class SetupFailure {
    None,
    HttpStatus, // a status other than 200
    TimedOut, // no complete reply in time
    NoConnection, // socket failure: refused, reset, host not found
    NotJson, // the body does not parse as JSON
    Unexpected, // anything else
};

struct SetupFetchResult {
    SetupFailure failure = SetupFailure::None;
    int httpStatus = 0;
    SetupSettings settings;

    bool ok() const { return failure == SetupFailure::None; }
    // The Persian text shown in the status line (digits still Latin).
    QString message() const;
};

namespace SetupReply {

// The versions the server may name for this program to go on: its own and the previous one.
bool isAcceptedVersion(const QString &version);
// Reads a 200 reply body.
SetupFetchResult parse(const QByteArray &body);
QUrl requestUrl(const QString &apiUrl, qint64 epochMs);

} // namespace SetupReply

// One GET of the start-up settings with a limit on the whole exchange.
class SetupRequest : public QObject {
    Q_OBJECT
public:
    SetupRequest(QNetworkAccessManager *network, QObject *parent = nullptr);
    ~SetupRequest() override;

    void start(const QUrl &url, int timeoutMs);
    bool isRunning() const { return m_reply != nullptr; }

signals:
    void finished(const velunor::SetupFetchResult &result);

private:
    void onFinished();

    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    bool m_timedOut = false;
    bool m_gotBytes = false;
    std::shared_ptr<const bool> m_tooLarge;
};

} // namespace velunor
