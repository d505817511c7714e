// The real Windows halves of the platform layer, run on Windows (or Wine):
// DPAPI, the replacing rename, the single-instance pipe between two processes,
// the process runner's modes, opening a file through the shell, the path guard
// against the system's own path resolution and the system's file and folder
// dialogs of the picker.
#include <windows.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <cstdio>

#include "core_archive/archive_paths.h"
#include "platform/atomic_writer.h"
#include "platform/file_operations.h"
#include "platform/platform.h"
#include "platform/process_command_runner.h"
#include "platform/secret_protector.h"
#include "platform/single_instance.h"
#include "platform/ui/dialog_folder_picker.h"
#include "platform/url_opener.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened reads as empty bytes, so the polling checks below treat a file not
// yet written and an empty one alike.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Blocks until the runner's future finishes and returns its one result; the runner is a fresh
// object for each request and is destroyed only after the wait.
CommandResult runNow(const CommandRequest &request)
{
    ProcessCommandRunner runner;
    QFuture<CommandResult> future = runner.run(request);
    future.waitForFinished();
    return future.result();
}

// What GetFullPathNameW makes of a path: the system's own resolution of ".",
// "..", trailing dots and spaces, and device names.
QString systemFullPath(const QString &path)
{
    const std::wstring in = QDir::toNativeSeparators(path).toStdWString();
    // With a null buffer the call returns the needed size in wide characters, counting the
    // terminating null; zero means the path could not be resolved, and the empty result then
    // counts as outside the root.
    const DWORD size = GetFullPathNameW(in.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring out(size, L'\0');
    const DWORD written = GetFullPathNameW(in.c_str(), size, out.data(), nullptr);
    // When the buffer is large enough the call returns the length without the terminator, so
    // resizing to it drops the trailing null (size 20 gives written 19).
    out.resize(written);
    return QString::fromStdWString(out);
}

// Wine's ntdll carries wine_get_version; Windows' does not.
bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The shown dialog-class window that `owner` owns.
HWND shownDialogOf(HWND owner)
{
    // The struct carries the owner in and the found window out through the LPARAM, because the
    // captureless lambda must convert to the plain callback pointer EnumWindows takes.
    struct Search {
        HWND owner;
        HWND found;
    } search{owner, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto *wanted = reinterpret_cast<Search *>(data);
            wchar_t name[16] = {};
            // The 16-character buffer cuts longer class names, which then cannot equal the short
            // dialog class name anyway.
            GetClassNameW(window, name, 16);
            // Windows with another owner, hidden windows and any other class are passed over by
            // returning TRUE; the first match stops the enumeration with FALSE, and with no match
            // found stays null.
            if (GetWindow(window, GW_OWNER) != wanted->owner || !IsWindowVisible(window)
                || wcscmp(name, L"#32770") != 0)
                return TRUE;
            wanted->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

QString windowText(HWND window)
{
    // Titles longer than 255 characters are cut; the zeroed buffer makes a failed call give an
    // empty string.
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return QString::fromWCharArray(text);
}

// The visible edit boxes inside a window.
QList<HWND> editBoxes(HWND window)
{
    // EnumChildWindows visits all descendants, not just direct children; the class is compared
    // case-insensitively and every callback returns TRUE, so the list keeps enumeration order and
    // the picker test types into its first entry.
    QList<HWND> found;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM list) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(child, name, 16);
            if (IsWindowVisible(child) && _wcsicmp(name, L"Edit") == 0)
                reinterpret_cast<QList<HWND> *>(list)->append(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

} // namespace

// Each slot drives one Windows-backed piece of the platform layer through the real system; main
// also starts this executable as helper child processes.
class TestWindowsBackends : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void dpapiRoundTrip_data();
    void dpapiRoundTrip();
    void dpapiRefusesDamagedValues();

    void replacingRenameWithPersianPath();
    void atomicWriteReplacesExistingPersianFile();

    void singleInstanceHandsOverBetweenProcesses();

    void cmdModeOutputAndExitCode_data();
    void cmdModeOutputAndExitCode();
    void directModeWithStandardInputAndFolder();
    void timeoutEndsTheProcess();
    void detachedModeLeavesProgramRunning();
    void missingProgramIsNotStarted();

    void fileOpensThroughTheShell();

    void pathGuardAgreesWithTheSystem_data();
    void pathGuardAgreesWithTheSystem();

    void pickerOpensTheSystemsDialog_data();
    void pickerOpensTheSystemsDialog();

private:
    // One temporary folder shared by every test in the run, removed with its contents when the
    // test object goes.
    QTemporaryDir m_dir;
};

void TestWindowsBackends::initTestCase() { QVERIFY(m_dir.isValid()); }

void TestWindowsBackends::dpapiRoundTrip_data()
{
    QTest::addColumn<QString>("clear");
    QTest::newRow("latin") << u"p@ss word"_s;
    QTest::newRow("persian") << u"رمز‌عبور۱۲۳"_s;
    // 3000 copies of one character give a value far longer than a typical password.
    QTest::newRow("long") << QString(3000, u'ک');
}

void TestWindowsBackends::dpapiRoundTrip()
{
    QFETCH(QString, clear);
    // The program's own protector on Windows is DPAPI, no key file.
    auto *protector = dynamic_cast<DpapiSecretProtector *>(&Platform::secretProtector());
    QVERIFY(protector);
    const QString stored = protector->protect(clear);
    QVERIFY(protector->isProtected(stored));
    // The stored form must not carry the clear text as is.
    QVERIFY(!stored.contains(clear));
    // A later run (a fresh protector) opens it.
    QCOMPARE(DpapiSecretProtector().unprotect(stored), std::optional<QString>(clear));
}

void TestWindowsBackends::dpapiRefusesDamagedValues()
{
    DpapiSecretProtector protector;
    const QString stored = protector.protect(u"secret"_s);
    // The payload is whatever follows the first colon, decoded from base64.
    QByteArray blob = QByteArray::fromBase64(stored.mid(stored.indexOf(u':') + 1).toLatin1());
    // Flipping one bit five bytes from the end keeps the value valid base64 while changing the
    // protected content; the test expects unprotect to give nullopt instead of altered text.
    blob[blob.size() - 5] = char(blob.at(blob.size() - 5) ^ 0x40);
    const QString damaged = u"dpapi1:"_s + QString::fromLatin1(blob.toBase64());
    QCOMPARE(protector.unprotect(damaged), std::nullopt);
    // Text that is not base64 after the prefix, and a value with no prefix at all, are expected to
    // be refused as well.
    QCOMPARE(protector.unprotect(u"dpapi1:not base64!"_s), std::nullopt);
    QCOMPARE(protector.unprotect(u"secret"_s), std::nullopt);
    // The key-file protector's values are not this protector's.
    QVERIFY(!protector.isProtected(u"vsp1:AAAA"_s));
}

void TestWindowsBackends::replacingRenameWithPersianPath()
{
    const QString folder = m_dir.filePath(u"بایگانی ۱۴۰۳/نامه‌ها"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + u"/فهرست.json"_s;
    const QString source = folder + u"/فهرست.json.tmp"_s;
    // Writing "old" to the target and "new" to the source forces the rename to replace an existing
    // file; each QFile closes at the end of its loop pass, before the rename.
    for (const auto &[path, bytes] : {std::pair{target, "old"}, std::pair{source, "new"}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString error;
    // On failure the error text filled by rename is shown with the failed check.
    QVERIFY2(FileOperations().rename(source, target, &error), qPrintable(error));
    QCOMPARE(readAll(target), "new");
    QVERIFY(!QFile::exists(source));
}

void TestWindowsBackends::atomicWriteReplacesExistingPersianFile()
{
    const QString path = m_dir.filePath(u"تنظیمات‌ کاربر.json"_s);
    QString error;
    QVERIFY2(AtomicWriter::write(path, "first", &error), qPrintable(error));
    QVERIFY2(AtomicWriter::write(path, "second", &error), qPrintable(error));
    QCOMPARE(readAll(path), "second");
    // No leftover file with ".tmp" appended to the path is expected after the two writes.
    QVERIFY(!QFile::exists(path + u".tmp"_s));
}

void TestWindowsBackends::singleInstanceHandsOverBetweenProcesses()
{
    // The process id makes the name unique to this run, so parallel or earlier runs cannot answer
    // on the same name.
    const QString name = u"velunor_test_%1"_s.arg(QCoreApplication::applicationPid());
    SingleInstance first(name);
    QCOMPARE(first.claim({}), SingleInstance::Role::Primary);
    // The spy is made after the claim, so it counts only hand-offs from other processes.
    QSignalSpy handOffs(&first, &SingleInstance::handOffReceived);

    // A second process of its own (this program in its "second start" mode).
    QProcess second;
    // This same executable starts in helper mode: main sends "--second-start" to helperMode, which
    // claims the name, forwards the remaining arguments "--open" and the document name, and exits
    // with its role as the exit code.
    second.start(QCoreApplication::applicationFilePath(), {u"--second-start"_s, name, u"--open"_s, u"سند ۱۲"_s});
    QVERIFY(second.waitForStarted());
    // Waits up to 20 seconds, since the child must start and connect before the signal arrives.
    QTRY_COMPARE_WITH_TIMEOUT(handOffs.size(), 1, 20000);
    QCOMPARE(handOffs.first().first().toStringList(), (QStringList{u"--open"_s, u"سند ۱۲"_s}));
    // It may have ended while the hand-off was awaited (waitForFinished is false then).
    QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    // The secondary role's enum value is the child's exit code.
    QCOMPARE(second.exitCode(), int(SingleInstance::Role::Secondary));

    // Once the first one stops listening, the next start runs on its own.
    first.release();
    QProcess third;
    third.start(QCoreApplication::applicationFilePath(), {u"--second-start"_s, name});
    QVERIFY(third.waitForFinished(20000));
    QCOMPARE(third.exitCode(), int(SingleInstance::Role::Primary));
    QCOMPARE(handOffs.size(), 1);
}

void TestWindowsBackends::cmdModeOutputAndExitCode_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    // The expected output is compared after trimming, so trailing line breaks don't count.
    QTest::newRow("echo") << u"echo velunor"_s << 0 << QByteArray("velunor");
    QTest::newRow("exit code") << u"exit /b 7"_s << 7 << QByteArray();
    // No space before the ampersand, so cmd echoes "one" without a trailing space and the two
    // lines are joined by "\r\n".
    QTest::newRow("two commands") << u"echo one& echo two"_s << 0 << QByteArray("one\r\ntwo");
    QTest::newRow("unknown command") << u"no_such_command_velunor"_s << 1 << QByteArray();
}

void TestWindowsBackends::cmdModeOutputAndExitCode()
{
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    CommandRequest request;
    request.program = command;
    request.mode = RunMode::Cmd;
    const CommandResult result = runNow(request);
    QVERIFY(result.started);
    QVERIFY(!result.timedOut);
    // Only zero against nonzero is compared for every row, since the code for an unknown command
    // comes from cmd itself; the exact code is checked only above 1, which here is just the "exit
    // /b 7" row.
    QCOMPARE(result.exitCode == 0, exitCode == 0);
    if (exitCode > 1)
        QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.standardOutput.trimmed(), output);
}

void TestWindowsBackends::directModeWithStandardInputAndFolder()
{
    // This program in its "echo" mode: arguments one a line, then standard input, then the folder.
    const QString folder = m_dir.filePath(u"کار"_s);
    QVERIFY(QDir().mkpath(folder));
    CommandRequest request;
    request.program = QCoreApplication::applicationFilePath();
    // The spaced and the quoted arguments check that each reaches the child as one argument
    // exactly as written.
    request.arguments = QStringList{u"--echo"_s, u"a b"_s, u"\"quoted\""_s, u"پوشه"_s};
    request.standardInput = "from stdin";
    request.workingDirectory = folder;
    const CommandResult result = runNow(request);
    QVERIFY(result.succeeded());
    // The C runtime's text mode writes "\r\n".
    const QStringList lines = QString::fromUtf8(result.standardOutput).remove(u'\r').split(u'\n');
    QCOMPARE(lines.mid(0, 4), (QStringList{u"a b"_s, u"\"quoted\""_s, u"پوشه"_s, u"from stdin"_s}));
    // Both sides go through canonicalPath so that separator style and resolved links don't affect
    // the comparison.
    QCOMPARE(QDir(lines.value(4)).canonicalPath(), QDir(folder).canonicalPath());
}

void TestWindowsBackends::timeoutEndsTheProcess()
{
    CommandRequest request;
    request.program = QCoreApplication::applicationFilePath();
    // In "--stall" mode the child never exits by itself, so only the 500 ms timeout can end it.
    request.arguments = QStringList{u"--stall"_s};
    request.timeoutMs = 500;
    const CommandResult result = runNow(request);
    QVERIFY(result.started);
    QVERIFY(result.timedOut);
    QVERIFY(!result.succeeded());
}

void TestWindowsBackends::detachedModeLeavesProgramRunning()
{
    const QString marker = m_dir.filePath(u"detached.txt"_s);
    CommandRequest request;
    request.program = u"cmd"_s;
    // No space before the redirect, so the file starts with "started"; the relative file name
    // lands in the request's working folder, the temporary folder.
    request.arguments = QStringList{u"/c"_s, u"echo started> detached.txt"_s};
    request.mode = RunMode::Detached;
    request.workingDirectory = m_dir.path();
    const CommandResult result = runNow(request);
    QVERIFY(result.started);
    // A detached start reports exit code 0 although the child may still be running.
    QCOMPARE(result.exitCode, 0);
    // The child outlives the call, so the file is polled for up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(marker).startsWith("started"), 20000);
}

void TestWindowsBackends::missingProgramIsNotStarted()
{
    // Both modes get a path inside the temporary folder that was never created.
    for (RunMode mode : {RunMode::Direct, RunMode::Detached}) {
        CommandRequest request;
        request.program = m_dir.filePath(u"missing.exe"_s);
        request.mode = mode;
        QVERIFY(!runNow(request).started);
    }
}

void TestWindowsBackends::fileOpensThroughTheShell()
{
    // A file type of our own whose "open" verb runs this program in its recording
    // mode: the shell's answer is observed without a real viewer.
    const QString record = m_dir.filePath(u"opened.txt"_s);
    // Registering under the current user's classes needs no administrator rights; the scope guard
    // removes both keys however the test leaves, including failures and skips.
    const QString classes = u"HKEY_CURRENT_USER\\Software\\Classes"_s;
    const auto unregister = qScopeGuard([&classes] {
        QSettings settings(classes, QSettings::NativeFormat);
        settings.remove(u".velunortest"_s);
        settings.remove(u"VelunorTest.Recorder"_s);
    });
    {
        QSettings settings(classes, QSettings::NativeFormat);
        // A key of "." addresses the default value of the registry key with QSettings' native
        // format.
        settings.setValue(u".velunortest/."_s, u"VelunorTest.Recorder"_s);
        // The multi-argument arg fills %1, %2 and %3 in one pass, so the literal "%1" inserted as
        // the third value is not replaced again and stays for the shell to fill with the opened
        // file's path.
        settings.setValue(
            u"VelunorTest.Recorder/shell/open/command/."_s,
            u"\"%1\" --record \"%2\" \"%3\""_s.arg(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()),
                                                   QDir::toNativeSeparators(record), u"%1"_s));
    }
    // A name with a space and non-Latin letters checks that the path survives quoting through the
    // shell and the recorder.
    const QString document = m_dir.filePath(u"نامه ۱.velunortest"_s);
    QFile file(document);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const bool opened = Platform::urlOpener().openUrl(QUrl::fromLocalFile(document));
    if (!opened && underWine())
        QSKIP("Wine's shell does not open a file type registered under HKEY_CURRENT_USER");
    QVERIFY(opened);
    // The shell starts the recorder on its own, so the record file is polled for up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!readAll(record).isEmpty(), 20000);
    // Both sides are case-folded with forward slashes, since the shell may hand over the path in
    // another case or separator style.
    QCOMPARE(QDir::fromNativeSeparators(QString::fromUtf8(readAll(record)).trimmed()).toCaseFolded(),
             QDir::fromNativeSeparators(document).toCaseFolded());
}

void TestWindowsBackends::pathGuardAgreesWithTheSystem_data()
{
    // What the system makes of the path, and what the guard answers. The guard may
    // refuse what the system keeps inside, never the other way round.
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("systemInside");
    QTest::addColumn<bool>("guardInside");
    QTest::newRow("plain") << u"1403\\01\\a.pdf"_s << true << true;
    QTest::newRow("forward slashes") << u"1403/01/a.pdf"_s << true << true;
    QTest::newRow("climb") << u"..\\other\\a.pdf"_s << false << false;
    QTest::newRow("climb and back") << u"1403\\..\\a.pdf"_s << true << true;
    QTest::newRow("climb twice") << u"1403\\..\\..\\a.pdf"_s << false << false;
    // The guard takes ".. " and "... ." as "..": stricter than the system.
    QTest::newRow("dot-dot-space segment") << u"1403\\.. \\..\\a.pdf"_s << true << false;
    QTest::newRow("dots and spaces segment") << u"1403\\... .\\..\\a.pdf"_s << true << false;
    // Windows drops a name's trailing dots and spaces; the guard refuses such names.
    QTest::newRow("trailing dots dropped") << u"1403.\\a.pdf"_s << true << false;
    QTest::newRow("trailing space dropped") << u"1403 \\a.pdf "_s << true << false;
    // The system resolves device names to something outside the folder, so these rows expect both
    // answers false.
    QTest::newRow("reserved name") << u"con"_s << false << false;
    QTest::newRow("reserved name in a folder") << u"1403\\nul"_s << false << false;
    QTest::newRow("reserved name with extension") << u"1403\\aux.txt"_s << false << false;
    QTest::newRow("reserved name, any case") << u"1403\\Com1.pdf"_s << false << false;
    QTest::newRow("drive relative") << u"C:a.pdf"_s << false << false;
    QTest::newRow("other drive") << u"D:\\a.pdf"_s << false << false;
    QTest::newRow("root itself") << u"."_s << false << false;
}

void TestWindowsBackends::pathGuardAgreesWithTheSystem()
{
    QFETCH(QString, relative);
    QFETCH(bool, systemInside);
    QFETCH(bool, guardInside);
    const QString root = QDir::toNativeSeparators(m_dir.path());
    // Rows that start with a drive letter and colon are used as written (for example "C:a.pdf");
    // all others are joined to the root with a backslash.
    const QString path = relative.size() > 1 && relative.at(1) == u':' ? relative : root + u'\\' + relative;

    const QString system = systemFullPath(path);
    // Inside means the resolved path starts with the root plus a backslash and has at least one
    // more character, so the "." row, which resolves to the root itself, counts as outside.
    const bool inside = system.startsWith(root + u'\\', Qt::CaseInsensitive) && system.size() > root.size() + 1;
    QVERIFY2(inside == systemInside, qPrintable(system));
    const bool guard = ArchivePaths::isInside(root, path, PathRules::windows());
    QCOMPARE(guard, guardInside);
    // A yes from the guard must also be a yes from the system; the reverse may differ, as the
    // stricter rows show.
    QVERIFY(!guard || inside);
}

void TestWindowsBackends::pickerOpensTheSystemsDialog_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("choose");
    QTest::newRow("folder chosen") << true << true;
    QTest::newRow("folder closed") << true << false;
    QTest::newRow("file chosen") << false << true;
    QTest::newRow("file closed") << false << false;
}

// A picker without a presenter opens Windows' own dialog, owned by the program's
// window, while Qt's event loop runs on: the dialog is found and answered from it.
void TestWindowsBackends::pickerOpensTheSystemsDialog()
{
    QFETCH(bool, folder);
    QFETCH(bool, choose);
    // The whole test needs the system dialog; without it the row fails here.
    QVERIFY(DialogFolderPicker::systemDialogAvailable());
    // The chosen folder or file is made before the dialog opens, so the typed path names something
    // that exists.
    const QString chosen = m_dir.filePath(folder ? u"پشتیبان ۱"_s : u"دفتر ۱.vlb"_s);
    if (folder) {
        QVERIFY(QDir().mkpath(chosen));
    } else {
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A shown and exposed window provides the native handle that the dialog is searched for by
    // owner.
    QWidget window;
    window.resize(640, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    DialogFolderPicker picker({});
    const QString title = folder ? u"انتخاب پوشه ذخیره پشتیبان"_s : u"انتخاب فایل پشتیبان"_s;
    // The future stays unfinished while the system dialog is open; Qt's event loop keeps running
    // meanwhile.
    QFuture<std::optional<QString>> picked = folder ? picker.pickFolder(&window, title)
                                                    : picker.pickFile(&window, title, QString(), {u"vlb"_s});
    // The system's dialog is found as the shown dialog window that the program's
    // window owns: the QFileDialog's own hidden window carries the same title.
    const HWND owner = reinterpret_cast<HWND>(window.winId());
    // A dialog left open would hold the program at its end.
    const auto closeLeft = qScopeGuard([owner] {
        // A dialog still shown when the test leaves, for example after a failed check, is
        // cancelled by a posted command.
        if (HWND left = shownDialogOf(owner))
            PostMessageW(left, WM_COMMAND, IDCANCEL, 0);
    });
    HWND dialog = nullptr;
    // The dialog is found by polling for up to 60 seconds; the assignment inside the check keeps
    // the handle for the steps below.
    QTRY_VERIFY_WITH_TIMEOUT((dialog = shownDialogOf(owner)) != nullptr, 60000);
    if (folder && underWine())
        QEXPECT_FAIL("", "Wine's folder dialog calls itself \"Select Folder\" whatever its title", Continue);
    QCOMPARE(windowText(dialog), title);
    // Qt made none of its own dialog's widgets.
    auto *asked = window.findChild<QFileDialog *>();
    QVERIFY(asked);
    // The QFileDialog exists as a child of the window but has no child widgets, and the pick has
    // not finished while the system dialog is still up.
    QVERIFY(!asked->findChild<QWidget *>());
    QVERIFY(!picked.isFinished());

    if (choose) {
        const QList<HWND> edits = editBoxes(dialog);
        QVERIFY(!edits.isEmpty());
        const std::wstring path = QDir::toNativeSeparators(chosen).toStdWString();
        // SendMessageW sets the edit text before returning, so the text is in place when the
        // posted OK command is handled.
        SendMessageW(edits.first(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    } else {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    // The future finishes only after the dialog handles the posted command, so it is polled for up
    // to 60 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(picked.isFinished(), 60000);
    const std::optional<QString> result = picked.result();
    // Cancelling gives an empty optional and choosing gives a value.
    QCOMPARE(result.has_value(), choose);
    if (choose)
        QCOMPARE(result->toCaseFolded(), QDir::toNativeSeparators(chosen).toCaseFolded());
}

namespace {

// The modes the tests start this program in.
int helperMode(int argc, char **argv)
{
    // main has only checked that the first argument starts with two dashes; the mode strings below
    // pick the behaviour.
    const QString mode = QString::fromLocal8Bit(argv[1]);
    // Needs the instance name as the second argument and forwards everything after it; the claimed
    // role becomes the exit code.
    if (mode == u"--second-start"_s) {
        QCoreApplication app(argc, argv);
        const QStringList arguments = app.arguments();
        SingleInstance instance(arguments.at(2));
        return int(instance.claim(arguments.mid(3)));
    }
    if (mode == u"--echo"_s) {
        QCoreApplication app(argc, argv);
        QFile out;
        // Standard output and input are wrapped as QFiles; exit code 2 reports that either could
        // not be opened.
        if (!out.open(stdout, QIODevice::WriteOnly))
            return 2;
        for (const QString &a : app.arguments().mid(2))
            out.write(a.toUtf8() + '\n');
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return 2;
        // All of standard input is written after the arguments, then the working folder, each on
        // its own line.
        out.write(in.readAll() + '\n');
        out.write(QDir::currentPath().toUtf8() + '\n');
        return 0;
    }
    // Never returns; the process is left for the runner's timeout to end.
    if (mode == u"--stall"_s) {
        for (;;)
            QThread::msleep(50);
    }
    if (mode == u"--record"_s) {
        QCoreApplication app(argc, argv);
        const QStringList arguments = app.arguments();
        // Writes argument 3, the opened file's path from the shell, into the file named by
        // argument 2; missing arguments become empty strings through value.
        return AtomicWriter::write(arguments.value(2), arguments.value(3).toUtf8()) ? 0 : 2;
    }
    // A negative code means no helper mode matched, so main goes on to run the tests with these
    // arguments.
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    // Reading argv[1][1] is in bounds because the first character is a dash and not the
    // terminator.
    if (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-') {
        const int code = helperMode(argc, argv);
        if (code >= 0)
            return code;
    }
    // The shell is reached through the GUI's platform services; the pickers are widgets.
    QApplication app(argc, argv);
    TestWindowsBackends test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_windows_backends.moc"
