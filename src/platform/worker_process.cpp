#include "platform/worker_process.h"

#include "platform/system_paths.h"

#include <QMutex>
#include <QMutexLocker>
#include <QProcess>

#include <atomic>

namespace velunor {

namespace {

QMutex g_mutex;
QString g_program;
QStringList g_prefix;
std::atomic<int> g_started{0};

} // namespace

WorkerProcess::WorkerProcess(QObject *parent)
    : QObject(parent)
    , m_process(new QProcess(this))
{
    // The worker's diagnostics go to our console as they are.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &WorkerProcess::readyRead);
    connect(m_process, &QProcess::started, this, [this] {
        m_started = true;
        ++g_started;
        emit started();
    });
    connect(m_process, &QProcess::finished, this, [this] {
        if (m_started)
            emit finished();
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && !m_started)
            emit failedToStart(m_process->errorString());
    });
}

WorkerProcess::~WorkerProcess()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        m_process->kill();
        // Reap it so no zombie stays behind; a killed process ends at once.
        m_process->waitForFinished(1000);
    }
}

void WorkerProcess::setProgram(const QString &program, const QStringList &prefixArguments)
{
    QMutexLocker lock(&g_mutex);
    g_program = program;
    g_prefix = prefixArguments;
}

int WorkerProcess::startedCount()
{
    return g_started.load();
}

void WorkerProcess::start(const QStringList &arguments)
{
    QString program;
    QStringList all;
    {
        QMutexLocker lock(&g_mutex);
        program = g_program;
        all = g_prefix;
    }
    if (program.isEmpty())
        program = SystemPaths::workerProgram();
    all += arguments;
    m_process->start(program, all, QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void WorkerProcess::write(const QByteArray &bytes)
{
    if (m_process->state() == QProcess::Running)
        m_process->write(bytes);
}

void WorkerProcess::closeInput()
{
    m_process->closeWriteChannel();
}

QByteArray WorkerProcess::readAll()
{
    return m_process->readAllStandardOutput();
}

void WorkerProcess::kill()
{
    if (m_process->state() != QProcess::NotRunning)
        m_process->kill();
}

bool WorkerProcess::isRunning() const
{
    return m_process->state() != QProcess::NotRunning;
}

} // namespace velunor
