/*
 * Test support for the software page's state: SoftwareHarness points the platform signature
 * verifier, the system-path root and the environment overrides at a temporary folder, then builds
 * a settings store, preferences and a SoftwareWidgetState fed by services() callbacks. Each
 * callback records its call and answers from harness fields read at call time, so tests set fields
 * before they act. Commands go to the scripted runner unless runner is switched to the holding
 * one; waits and text fetches can be left as unfinished promises for the test to release. The
 * destructor finishes everything held until no one else owns the state, then flushes settings and
 * resets the global settings.
 */
#pragma once

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPromise>
#include <QTemporaryDir>
#include <QVariant>

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "fakes.h"
#include "platform/code_signature.h"
#include "platform/system_paths.h"
#include "platform/windows_environment.h"
#include "scripted_command_runner.h"
#include "software/software_widget_state.h"

namespace velunor::test {

// The texts of the snack bars a state asked for.
inline QStringList snackTexts(const QList<QList<QVariant>> &spy)
{
    // Takes the first argument of each recorded signal emission, which is the snack bar's text.
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts << args.at(0).toString();
    return texts;
}

// A runner whose commands stay under way until the test answers them.
class HoldingCommandRunner : public CommandRunner {
public:
    using CommandRunner::run;
    QFuture<CommandResult> run(const CommandRequest &request) override
    {
        // The promise is started so its future reports running until answerAll adds a result and
        // finishes it.
        auto promise = std::make_shared<QPromise<CommandResult>>();
        promise->start();
        calls.append(request);
        pending.append(promise);
        return promise->future();
    }
    void answerAll(const CommandResult &result)
    {
        // Pending promises are copied and cleared before being finished, so a continuation that
        // issues a new command adds it to pending for a later answer instead of having it answered
        // by this loop.
        const auto open = pending;
        pending.clear();
        for (const auto &p : open) {
            p->addResult(result);
            p->finish();
        }
    }
    QList<CommandRequest> calls;
    QList<std::shared_ptr<QPromise<CommandResult>>> pending;
};

// Records the page's dialogs and answers them from a list (-1 when it runs out).
class RecordingPrompter : public SoftwarePrompter {
public:
    QFuture<int> ask(const SoftwarePrompt &prompt) override
    {
        asked.append(prompt);
        // After the append, asked.size() - 1 is this prompt's index, so the first prompt gets
        // answers[0] and so on; prompts past the end of the list get -1.
        return QtFuture::makeReadyFuture(answers.value(asked.size() - 1, -1));
    }
    QList<SoftwarePrompt> asked;
    QList<int> answers;
};

// A temporary data folder (the simulated drive C:), a settings file and the page
// state with scripted services: commands, pauses, the Dastine version request.
struct SoftwareHarness {
    QTemporaryDir dir;
    std::shared_ptr<SettingsStore> store;
    std::unique_ptr<SharedPreferencesManager> prefs;
    ScriptedCommandRunner scripted;
    HoldingCommandRunner holding;
    // Tests switch this to &holding to keep commands pending; the runner callback reads it on
    // every call, so a switch affects only later commands.
    CommandRunner *runner = &scripted;

    bool holdWaits = false;
    QList<int> waitsAsked;
    QList<std::shared_ptr<QPromise<void>>> heldWaits;

    QStringList fetched;
    // The default answer to a text fetch: status 200 with a version line.
    TextReply reply{200, "1.2.4\n"};
    bool fetchHangs = false;
    QList<std::shared_ptr<QPromise<TextReply>>> heldFetches;

    // Downloads: each writes `downloadBytes` after the fractions, or fails.
    bool downloadOk = true;
    QList<double> fractions{0.25, 1.0};
    QByteArray downloadBytes = "installer";
    // Keyed by the last path segment of the address, so a download from an address ending in
    // "/setup.exe" looks up "setup.exe".
    QHash<QString, QByteArray> downloadBytesOf; // by the address's file name; others get downloadBytes
    QStringList downloads; // addresses
    QStringList downloadPaths; // local paths

    std::shared_ptr<FakeSignatureVerifier> verifier = std::make_shared<FakeSignatureVerifier>();

    std::shared_ptr<SoftwareWidgetState> state;

    SoftwareHarness()
    {
        Platform::setSignatureVerifier(verifier);
        SystemPaths::setRoot(dir.path());
        WindowsEnvironment::clearOverrides();
        store = std::make_shared<SettingsStore>(dir.filePath(QStringLiteral("settings.json")));
        prefs = std::make_unique<SharedPreferencesManager>(store);
        state = std::make_shared<SoftwareWidgetState>(*prefs, services());
    }
    ~SoftwareHarness()
    {
        // Let every test and action still under way end before the settings go.
        for (int i = 0; i < 500 && state && state.use_count() > 1; ++i) {
            holding.answerAll(CommandResult::failed(1));
            releaseWaits();
            const auto fetches = heldFetches;
            heldFetches.clear();
            for (const auto &p : fetches) {
                p->addResult(TextReply{});
                p->finish();
            }
            store->waitForWrites();
            QCoreApplication::processEvents();
        }
        // The state is dropped before the last settings flush, so any write it makes on the way
        // out is still awaited.
        state.reset();
        store->waitForWrites();
        Platform::setSignatureVerifier(nullptr);
        WindowsEnvironment::clearOverrides();
        SystemPaths::setRoot(QString());
    }

    SoftwareServices services()
    {
        SoftwareServices s;
        // Returns whichever runner the pointer names at call time, not the one set when the
        // services were built.
        s.runner = [this]() -> CommandRunner & { return *runner; };
        s.wait = [this](int ms) {
            waitsAsked << ms;
            // Every wait is recorded with its milliseconds; held waits stay unfinished until
            // releaseWaits.
            if (!holdWaits)
                return QtFuture::makeReadyFuture();
            auto p = std::make_shared<QPromise<void>>();
            p->start();
            heldWaits << p;
            return p->future();
        };
        s.fetchText = [this](const QString &url, int) {
            fetched << url;
            if (!fetchHangs)
                return QtFuture::makeReadyFuture(reply);
            auto p = std::make_shared<QPromise<TextReply>>();
            p->start();
            heldFetches << p;
            return p->future();
        };
        s.download = [this](const QString &path, const QString &url, std::function<void(double)> onProgress) {
            downloads << url;
            downloadPaths << path;
            // A failed download still records its address and path but writes no file.
            if (!downloadOk)
                return QtFuture::makeReadyFuture(false);
            // Progress is reported in the order of fractions, by default 0.25 then 1.0, before the
            // file is written.
            if (onProgress) {
                for (double p : fractions)
                    onProgress(p);
            }
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            // The bytes come from downloadBytesOf for the address's last segment, otherwise from
            // downloadBytes.
            f.write(downloadBytesOf.value(url.section(QLatin1Char('/'), -1), downloadBytes));
            return QtFuture::makeReadyFuture(true);
        };
        s.copyFile = [](const QString &from, const QString &to, QString *error) {
            return WindowsEnvironment::copyFile(from, to, error);
        };
        return s;
    }

    void releaseWaits()
    {
        // Copied and cleared first for the same reason as in answerAll: continuations may queue
        // new waits.
        const auto open = heldWaits;
        heldWaits.clear();
        for (const auto &p : open)
            p->finish();
    }

    // Makes a file at a Windows path of the simulated drive.
    void touch(const QString &windowsPath)
    {
        // Maps the Windows path onto the temporary folder before creating parent folders and the
        // file.
        const QString local = WindowsEnvironment::localPath(windowsPath);
        QDir().mkpath(QFileInfo(local).absolutePath());
        QFile f(local);
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }
    void mkdir(const QString &windowsPath) { QDir().mkpath(WindowsEnvironment::localPath(windowsPath)); }

    void setMarker(const QString &name, const QString &value)
    {
        // Waits for the preference write to finish, so a read right after sees the new value.
        prefs->setCertThumbprint(name, value).waitForFinished();
    }
    std::optional<QString> marker(const QString &name) const { return prefs->getCertThumbprint(name); }
    bool ok(const QString &row) const { return state->row(row).ok; }
    QString status(const QString &row) const { return state->row(row).status; }
    // Builds a Windows-style path with a backslash under the environment's temp folder.
    QString temp(const QString &file) const { return WindowsEnvironment::tempFolder() + QLatin1Char('\\') + file; }
};

} // namespace velunor::test
