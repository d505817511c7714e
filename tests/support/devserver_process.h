#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace velunor::test {

// Starts tools/devserver on a free loopback port for one test and stops it after.
// The data folder defaults to the repository's sample data; `dataDir` can point at a test's own copy.
class DevServerProcess {
public:
    explicit DevServerProcess(const QString &dataDir = {});
    ~DevServerProcess();

    bool start();
    void stop();
    int port() const { return m_port; }
    QUrl baseUrl() const; // http://127.0.0.1:<port>
    QString apiUrl() const { return baseUrl().toString() + QStringLiteral("/api"); }
    // Tell the server how to answer: see tools/devserver for the control requests.
    bool control(const QString &json); // a JSON object, see tools/devserver/main.cpp
    QString requestLog() const;

private:
    QString m_dataDir;
    QTemporaryDir m_tmp;
    QProcess m_process;
    int m_port = 0;
};

} // namespace velunor::test
