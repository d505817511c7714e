/*
 * Tests downloadFile against the local dev server, which serves a sample installer whose bytes the
 * test reads straight from the source tree. Each test resets the server, scripts the endpoint
 * where needed, and downloads to a file named after itself. It then checks the final content, any
 * leftover .tmp file, progress reports, and the warning logged on failure. The failure cases show
 * that an existing target survives a failed download and that no partial file is left behind.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/public.h"
#include "devserver_process.h"

using namespace velunor;

class TestDownload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void wholeBodyWithLength();
    void wholeBodyWithoutLength();
    void notFoundCreatesNothing();
    void serverErrorKeepsOldFile();
    void stallFailsAndKeepsOldFile();
    void badAddressFails();

private:
    static bool wait(QFuture<bool> future);
    QString sampleUrl() const
    {
        return m_server.baseUrl().toString() + QStringLiteral("/software/sample_installer.bin");
    }

    test::DevServerProcess m_server;
    QByteArray m_sample;
    QTemporaryDir m_dir;
    QString m_target;
};

// Runs the event loop for up to 20 s until the future finishes. It returns false on timeout and
// otherwise the download's own result.
bool TestDownload::wait(QFuture<bool> future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 20000))
        return false;
    return future.result();
}

void TestDownload::initTestCase()
{
    QVERIFY(m_server.start());
    // This is the expected content that every successful download is compared against.
    QFile sample(qEnvironmentVariable("VELUNOR_SOURCE_DIR")
                 + QStringLiteral("/tools/devserver/data/software/sample_installer.bin"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    m_sample = sample.readAll();
    // Guards against a missing or truncated sample file.
    QVERIFY(m_sample.size() > 100000);
}

void TestDownload::init()
{
    QVERIFY(m_server.control(QStringLiteral("{\"reset\":true}")));
    // Each test gets its own target file, so no test sees another test's leftovers.
    m_target = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".bin"));
}

static QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

static void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A failing QVERIFY here returns only from this helper, not from the calling test.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

void TestDownload::wholeBodyWithLength()
{
    QList<double> progress;
    // The old, shorter content must be replaced completely, not overwritten in part.
    writeFile(m_target, "an older installer");
    QVERIFY(wait(downloadFile(m_target, sampleUrl(), [&](double p) { progress.append(p); })));
    QCOMPARE(readAll(m_target), m_sample);
    QVERIFY(!QFile::exists(m_target + QStringLiteral(".tmp")));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), 1.0);
    // Progress only grows and ends at exactly 1.0.
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
}

void TestDownload::wholeBodyWithoutLength()
{
    // Without a Content-Length header the whole file still arrives, but the progress callback is
    // never called.
    QVERIFY(m_server.control(QStringLiteral("{\"endpoint\":\"/software/sample_installer.bin\",\"no_length\":true}")));
    int calls = 0;
    QVERIFY(wait(downloadFile(m_target, sampleUrl(), [&](double) { ++calls; })));
    QCOMPARE(readAll(m_target), m_sample);
    QCOMPARE(calls, 0);
}

void TestDownload::notFoundCreatesNothing()
{
    // Expects exactly this warning; QTest fails the test if it is not emitted.
    QTest::ignoreMessage(QtWarningMsg, "خطا در دانلود: 404");
    const QString url = m_server.baseUrl().toString() + QStringLiteral("/software/missing.exe");
    QVERIFY(!wait(downloadFile(m_target, url)));
    QVERIFY(!QFile::exists(m_target));
    QVERIFY(!QFile::exists(m_target + QStringLiteral(".tmp")));
}

void TestDownload::serverErrorKeepsOldFile()
{
    writeFile(m_target, "the file that was there");
    QVERIFY(m_server.control(
        QStringLiteral("{\"endpoint\":\"/software/sample_installer.bin\",\"status\":500,\"body\":\"oops\"}")));
    QTest::ignoreMessage(QtWarningMsg, "خطا در دانلود: 500");
    QVERIFY(!wait(downloadFile(m_target, sampleUrl())));
    QCOMPARE(readAll(m_target), QByteArray("the file that was there"));
}

void TestDownload::stallFailsAndKeepsOldFile()
{
    writeFile(m_target, "the file that was there");
    QVERIFY(m_server.control(QStringLiteral("{\"endpoint\":\"/software/sample_installer.bin\",\"stall\":true}")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^خطا در دانلود فایل: ")));
    QList<double> progress;
    QVERIFY(!wait(downloadFile(
        m_target, sampleUrl(), [&](double p) { progress.append(p); }, 300)));
    QVERIFY(!progress.isEmpty()); // part of the body did arrive
    QVERIFY(progress.last() < 1.0);
    QCOMPARE(readAll(m_target), QByteArray("the file that was there"));
    QVERIFY(!QFile::exists(m_target + QStringLiteral(".tmp")));
}

void TestDownload::badAddressFails()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^خطا در دانلود فایل: ")));
    // Each expected warning needs its own ignoreMessage call, one for the malformed address and
    // one for the refused connection.
    QVERIFY(!wait(downloadFile(m_target, QStringLiteral("not an address"))));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^خطا در دانلود فایل: ")));
    // Nothing listens on port 1.
    QVERIFY(!wait(downloadFile(m_target, QStringLiteral("http://127.0.0.1:1/x.exe"))));
    QVERIFY(!QFile::exists(m_target));
}

QTEST_MAIN(TestDownload)
#include "test_download.moc"
