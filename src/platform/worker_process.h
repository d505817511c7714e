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
// arrives line by line, or as raw bytes for a worker that streams binary data;
// standard error goes to the console. Killing is at once and without waiting.
// Destroying the object kills a worker still running.
class WorkerProcess : public QObject {
    Q_OBJECT
public:
    explicit WorkerProcess(QObject *parent = nullptr);
    ~WorkerProcess() override;

    // Before start: standard output is not split into lines; readyRead() announces
    // new bytes and readAll() takes them.
    void setRawOutput(bool raw) { m_raw = raw; }

    // Starts the worker program with the arguments; `input` is written once started.
    void start(const QStringList &arguments, const QByteArray &input = {});
    // More input for a running worker (a command line).
    void write(const QByteArray &bytes);
    // The output received and not yet taken (raw output only).
    QByteArray readAll();
    // SIGKILL (TerminateProcess on Windows); the worker gets no notice.
    void kill();
    // Closes the worker's standard input, as the death of this program would.
    void closeInput();
    bool isRunning() const;

    // The helper executable: velunor-worker in the program folder, unless set.
    // `prefixArguments` go before each run's own (a test stand-in's mode).
    static QString program();
    static void setProgram(const QString &path, const QStringList &prefixArguments = {}); // empty: the default
    // Workers started so far in this process (tests count spawns).
    static int startedCount();

signals:
    void started();
    void lineReceived(const QByteArray &line);
    void readyRead();
    void failedToStart(const QString &reason);
    // After the last line of its output; `crashed` when it did not exit by itself.
    void exited(bool crashed, int exitCode);

private:
    void readLines(bool flushTail);

    QProcess *m_process;
    QByteArray m_input;
    QByteArray m_pending;
    bool m_reported = false;
    bool m_raw = false;
};

} // namespace velunor
