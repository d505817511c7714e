/*
 * Starts the program at the path in VELUNOR_PROGRAM as real processes and checks its
 * single-instance behaviour through the local socket file it creates. Every process in a test gets
 * the same fresh temporary folder as TMPDIR and XDG_RUNTIME_DIR, so they all share one socket
 * path. waitForListening polls for that file before any later start is made.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the real program: a second start must end at once with code 0 and the
// first must take its hand-off, also after a crash left the socket behind.
class TestSecondStart : public QObject {
    Q_OBJECT
private slots:
    void init();
    void secondStartExitsZeroAndFirstShowsWindow();
    void simultaneousStartsOverStaleSocketLeaveOneInstance();

private:
    std::unique_ptr<QProcess> start(const QStringList &arguments = {});
    bool waitForListening(int timeoutMs = 10000) const;
    QString socketPath() const { return m_dir->filePath(QStringLiteral("velunor_unique_app")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before each test, so every test gets its own empty folder and no socket left over from the
// test before.
void TestSecondStart::init()
{
    // A short folder: a local socket path may not be longer than about 100 bytes.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/vss-XXXXXX"));
    QVERIFY(m_dir->isValid());
}

std::unique_ptr<QProcess> TestSecondStart::start(const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), m_dir->path()); // the socket lives here
    env.insert(QStringLiteral("VELUNOR_DATA_DIR"), m_dir->filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->path());
    // The offscreen platform lets the GUI program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    process->start(qEnvironmentVariable("VELUNOR_PROGRAM"), arguments);
    return process;
}

// Polls every 20 ms until the socket file exists, which is taken to mean the first instance is
// listening. Returns false after timeoutMs, which is 10000 by default.
bool TestSecondStart::waitForListening(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (QFileInfo(socketPath()).exists())
            return true;
        QTest::qWait(20);
    }
    return false;
}

void TestSecondStart::secondStartExitsZeroAndFirstShowsWindow()
{
    auto first = start();
    QVERIFY(first->waitForStarted());
    QVERIFY(waitForListening());

    auto second = start({QStringLiteral("--from-test"), QStringLiteral("آرگومان")});
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    QByteArray output;
    // readAllStandardError returns only bytes not read before, so the output is added up across
    // retries until the hand-off message appears, for up to 10 s. The collected text is printed if
    // the check fails.
    QTRY_VERIFY2_WITH_TIMEOUT((output += first->readAllStandardError()).contains("a later start handed over"),
                              output.constData(), 10000);
    // The first instance must still be running after the hand-off; it is killed here because
    // nothing else ends it.
    QCOMPARE(first->state(), QProcess::Running);
    first->kill();
    first->waitForFinished();
}

void TestSecondStart::simultaneousStartsOverStaleSocketLeaveOneInstance()
{
    // A crash: the instance dies without removing its socket.
    auto crashed = start();
    QVERIFY(waitForListening());
    crashed->kill();
    crashed->waitForFinished();
    QVERIFY(QFileInfo::exists(socketPath()));

    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < 4; ++i)
        starts.push_back(start());
    // Waits up to 15 s, checking every 50 ms, until at most one of the four processes is still
    // running.
    QDeadlineTimer deadline(15000);
    int running = int(starts.size());
    while (!deadline.hasExpired()) {
        running = 0;
        for (auto &p : starts)
            running += p->state() != QProcess::NotRunning ? 1 : 0;
        if (running <= 1)
            break;
        QTest::qWait(50);
    }
    QTest::qWait(500); // let a wrongly running second instance show itself
    running = 0;
    // Exactly one process may remain, and each one that ended must have exited normally with code
    // 0.
    for (auto &p : starts) {
        if (p->state() != QProcess::NotRunning) {
            ++running;
        } else {
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }
    }
    QCOMPARE(running, 1);
    for (auto &p : starts) {
        p->kill();
        p->waitForFinished();
    }
}

QTEST_GUILESS_MAIN(TestSecondStart)
#include "test_second_start.moc"
