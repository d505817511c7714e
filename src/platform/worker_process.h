#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

namespace velunor {

// One run of velunor-worker, the program's own helper executable: the input is
// written to its standard input, which stays open for the whole run (the worker
// ends itself when it closes, that is when this program died); standard output
// arrives line by line; standard error goes to the console. Killing is at once
// and without waiting. Destroying the object kills a worker still running.
class WorkerProcess : public QObject {
    Q_OBJECT
public:
    explicit WorkerProcess(QObject *parent = nullptr);
    ~WorkerProcess() override;

    // Starts the worker program with the arguments; `input` is written once started.
    void start(const QStringList &arguments, const QByteArray &input);
    // SIGKILL (TerminateProcess on Windows); the worker gets no notice.
    void kill();
    // Closes the worker's standard input, as the death of this program would.
    void closeInput();
    bool isRunning() const;

    // The helper executable: velunor-worker beside the running program, unless set.
    static QString program();
    static void setProgram(const QString &path); // empty: back to the default

signals:
    void started();
    void lineReceived(const QByteArray &line);
    void failedToStart(const QString &reason);
    // After the last line of its output; `crashed` when it did not exit by itself.
    void exited(bool crashed, int exitCode);

private:
    void readLines(bool flushTail);

    QProcess *m_process;
    QByteArray m_input;
    QByteArray m_pending;
    bool m_reported = false;
};

} // namespace velunor
