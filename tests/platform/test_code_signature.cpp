/*
 * Tests AuthenticodeVerifier. accepts() reads the verifier output, a status line followed by a
 * signer line, and accepts only status Valid with a signer exactly equal to the configured one.
 * script() quotes the file path for a PowerShell single-quoted literal. verify() runs PowerShell
 * through the platform command runner, here a scripted double, and gives false when the process
 * fails or never starts. On a workstation without Windows, the platform verifier refuses every
 * file.
 */
#include <QtTest>

#include "platform/code_signature.h"
#include "platform/platform.h"
#include "scripted_command_runner.h"

using namespace velunor;
using namespace Qt::StringLiterals;

class TestCodeSignature : public QObject {
    Q_OBJECT
private slots:
    // Resets the shared runner, so the next test does not inherit the scripted double.
    void cleanup() { Platform::setCommandRunner(nullptr); }
    void accepts_data();
    void accepts();
    void scriptQuotesPath();
    void verifyAsksPowerShell_data();
    void verifyAsksPowerShell();
    void simulatedWorkstationRefuses();
};

// A signer that merely starts with the configured one is refused, so the match is whole. An empty
// configured signer refuses even an empty signer line.
void TestCodeSignature::accepts_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("signer");
    QTest::addColumn<bool>("accepted");
    const QString signer = u"CN=Velunor Software, O=Velunor, C=IR"_s;
    QTest::newRow("valid, our signer") << u"Valid\r\nCN=Velunor Software, O=Velunor, C=IR\r\n"_s << signer << true;
    QTest::newRow("valid, other signer") << u"Valid\r\nCN=Someone Else\r\n"_s << signer << false;
    QTest::newRow("signer only a prefix")
        << u"Valid\r\nCN=Velunor Software, O=Velunor, C=IR, OU=x\r\n"_s << signer << false;
    QTest::newRow("not signed") << u"NotSigned\r\n"_s << signer << false;
    QTest::newRow("hash mismatch") << u"HashMismatch\r\nCN=Velunor Software, O=Velunor, C=IR\r\n"_s << signer << false;
    QTest::newRow("no output") << QString() << signer << false;
    QTest::newRow("no signer configured") << u"Valid\r\n\r\n"_s << QString() << false;
}

void TestCodeSignature::accepts()
{
    QFETCH(QString, output);
    QFETCH(QString, signer);
    QFETCH(bool, accepted);
    QCOMPARE(AuthenticodeVerifier::accepts(output, signer), accepted);
}

// A single quote inside the path is doubled, so the literal is not ended early; U+2019 is doubled
// the same way.
void TestCodeSignature::scriptQuotesPath()
{
    const QString script = AuthenticodeVerifier::script(u"C:\\Users\\O'Brien\\Temp\\setup.exe"_s);
    QVERIFY(script.contains(u"-LiteralPath 'C:\\Users\\O''Brien\\Temp\\setup.exe';"_s));
    // PowerShell ends a single-quoted text at a typographic quote too.
    const QString typographic = AuthenticodeVerifier::script(u"C:\\Users\\O\u2019Brien\\setup.exe"_s);
    QVERIFY(typographic.contains(u"-LiteralPath 'C:\\Users\\O\u2019\u2019Brien\\setup.exe';"_s));
}

void TestCodeSignature::verifyAsksPowerShell_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("valid") << 0 << true << true;
    QTest::newRow("powershell failed") << 1 << true << false;
    QTest::newRow("powershell missing") << -1 << false << false;
}

// Every row scripts Valid output for the expected signer, so only the exit code and whether the
// process started decide the result. Exactly one call is made, and its arguments begin with
// -NoProfile, -NonInteractive and -Command.
void TestCodeSignature::verifyAsksPowerShell()
{
    QFETCH(int, exitCode);
    QFETCH(bool, started);
    QFETCH(bool, trusted);
    auto runner = std::make_shared<test::ScriptedCommandRunner>();
    CommandResult answer = started ? CommandResult::failed(exitCode) : CommandResult::notStarted();
    answer.standardOutput = "Valid\r\nCN=Velunor Software\r\n";
    runner->answer(u"powershell"_s, answer);
    Platform::setCommandRunner(runner);
    AuthenticodeVerifier verifier;
    QFuture<bool> result = verifier.verify(u"/tmp/setup.exe"_s, u"CN=Velunor Software"_s);
    result.waitForFinished();
    QCOMPARE(result.result(), trusted);
    QCOMPARE(runner->calls().size(), 1);
    QCOMPARE(runner->calls().first().arguments.mid(0, 3),
             (QStringList{u"-NoProfile"_s, u"-NonInteractive"_s, u"-Command"_s}));
}

// Uses the platform's own verifier, with no scripted runner installed.
void TestCodeSignature::simulatedWorkstationRefuses()
{
    // Without Windows there is nothing to check a signature with: every installer is refused.
    QFuture<bool> result = Platform::signatureVerifier().verify(u"/tmp/setup.exe"_s, u"CN=Velunor Software"_s);
    result.waitForFinished();
    QVERIFY(!result.result());
}

QTEST_GUILESS_MAIN(TestCodeSignature)
#include "test_code_signature.moc"
