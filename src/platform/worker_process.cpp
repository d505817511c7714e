/*
 * Runs the helper executable as a child process and turns its output into signals. start prepends
 * the process-wide prefix arguments and holds the input, which the started handler writes once the
 * process runs; write holds bytes while starting and drops them once stopped. Standard output is
 * cut into lines by readLines unless raw mode hands it on through readyRead. m_reported lets a run
 * report at most one of failedToStart or exited. The program path and prefix are shared by all
 * workers and guarded by a mutex.
 */
#include "platform/worker_process.h"

#include "platform/system_paths.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>

#include <atomic>

namespace velunor {

namespace {

QMutex g_programMutex;
QString g_program;
QStringList g_prefix;
// Counts starts across every worker in the process; atomic, so startedCount reads it without the
// mutex.
std::atomic<int> g_started{0};

} // namespace

WorkerProcess::WorkerProcess(QObject *parent)
    : QObject(parent)
    , m_process(new QProcess(this))
{
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(m_process, &QProcess::started, this, [this] {
        // The input held since start is written only now, once the process is running and its
        // standard input can take it.
        ++g_started;
        if (!m_input.isEmpty())
            m_process->write(m_input);
        m_input.clear();
        emit started();
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] {
        if (m_raw)
            emit readyRead();
        else
            readLines(false);
    });
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        // Each chunk of standard error is trimmed and logged; an all-blank chunk logs nothing.
        const QByteArray text = m_process->readAllStandardError().trimmed();
        if (!text.isEmpty())
            qInfo().noquote() << "velunor-worker:" << QString::fromUtf8(text);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failure to start is reported here; other errors end in finished, which reports
        // the run, and m_reported keeps a run from reporting twice.
        if (error != QProcess::FailedToStart || m_reported)
            return;
        m_reported = true;
        emit failedToStart(m_process->errorString());
    });
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        // A listener of the last lines may delete this object; the QPointer tells whether it still
        // exists before exited is emitted.
        QPointer<WorkerProcess> self(this);
        if (m_raw)
            emit readyRead();
        else
            readLines(true);
        if (!self || m_reported)
            return;
        m_reported = true;
        emit exited(status == QProcess::CrashExit, exitCode);
    });
}

WorkerProcess::~WorkerProcess()
{
    // Signals are blocked first, so the finished that the kill causes reaches no handler of an
    // object being destroyed; then it waits at most one second for the process to end.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->blockSignals(true);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void WorkerProcess::start(const QStringList &arguments, const QByteArray &input)
{
    QStringList all;
    {
        QMutexLocker lock(&g_programMutex);
        // The prefix is copied under the mutex, since setProgram may change it at the same time.
        all = g_prefix;
    }
    all += arguments;
    m_input = input;
    // Resets the once-only report so a restarted object can report its new run.
    m_reported = false;
    m_process->start(program(), all, QIODevice::ReadWrite);
}

void WorkerProcess::write(const QByteArray &bytes)
{
    // Running: written at once. Starting: appended to the input the started handler writes. Not
    // running: the bytes are dropped.
    if (m_process->state() == QProcess::Running)
        m_process->write(bytes);
    else if (m_process->state() == QProcess::Starting)
        m_input += bytes;
}

QByteArray WorkerProcess::readAll() { return m_process->readAllStandardOutput(); }

void WorkerProcess::kill()
{
    if (m_process->state() != QProcess::NotRunning)
        m_process->kill();
}

void WorkerProcess::closeInput() { m_process->closeWriteChannel(); }

bool WorkerProcess::isRunning() const { return m_process->state() != QProcess::NotRunning; }

QString WorkerProcess::program()
{
    {
        QMutexLocker lock(&g_programMutex);
        // An empty path means the default executable from SystemPaths::workerProgram.
        if (!g_program.isEmpty())
            return g_program;
    }
    return SystemPaths::workerProgram();
}

void WorkerProcess::setProgram(const QString &path, const QStringList &prefixArguments)
{
    QMutexLocker lock(&g_programMutex);
    g_program = path;
    // Clearing the path clears the prefix too, so the default program never gets arguments meant
    // for another one.
    g_prefix = path.isEmpty() ? QStringList() : prefixArguments;
}

int WorkerProcess::startedCount() { return g_started.load(); }

void WorkerProcess::readLines(bool flushTail)
{
    // m_pending keeps the unfinished line from the previous read, and the new output is appended
    // to it.
    m_pending += m_process->readAllStandardOutput();
    // A listener may delete this object on a line (the run ended): stop then.
    QPointer<WorkerProcess> self(this);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n', start);
        if (end < 0)
            break;
        // Each complete line is emitted without its newline and without a trailing carriage
        // return, so "a\r\nb\n" gives "a" and then "b"; empty lines are skipped.
        QByteArray line = m_pending.mid(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            emit lineReceived(line);
        if (!self)
            return;
    }
    // Removes only the consumed lines; an unfinished last line waits for the next read.
    m_pending.remove(0, start);
    // At exit no newline will follow, so the unfinished tail is emitted as the final line.
    if (flushTail && !m_pending.isEmpty()) {
        const QByteArray tail = m_pending;
        m_pending.clear();
        emit lineReceived(tail);
    }
}

} // namespace velunor
