#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

class QProcess;

namespace velunor {

// A running velunor-worker (or a stand-in given to tests): standard input for
// commands, standard output read as it comes, and its end. kill() ends it at
// once without waiting. Deleting the object kills a worker still running.
class WorkerProcess : public QObject {
    Q_OBJECT
public:
    explicit WorkerProcess(QObject *parent = nullptr);
    ~WorkerProcess() override;

    // The program to start for every later WorkerProcess; empty: velunor-worker
    // of the program folder. `prefixArguments` go before the command's own.
    static void setProgram(const QString &program, const QStringList &prefixArguments = {});
    // Workers started so far in this process (tests count spawns).
    static int startedCount();

    // Starts the worker with `arguments`; answers by started() or failedToStart().
    void start(const QStringList &arguments);
    void write(const QByteArray &bytes);
    // The worker reads no more input (end of file on its standard input).
    void closeInput();
    QByteArray readAll();
    void kill();
    bool isRunning() const;

signals:
    void started();
    void failedToStart(const QString &error);
    void readyRead();
    void finished(); // a started process ended, however

private:
    QProcess *m_process = nullptr;
    bool m_started = false;
};

} // namespace velunor
