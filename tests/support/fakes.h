#pragma once

#include <QList>
#include <QPair>
#include <QUrl>

#include "platform/code_signature.h"
#include "platform/notifier.h"
#include "platform/url_opener.h"

namespace velunor::test {

class RecordingUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return result;
    }
    bool openInLegacyBrowser(const QUrl &url) override
    {
        legacyOpened.append(url);
        return result;
    }
    QList<QUrl> opened;
    QList<QUrl> legacyOpened;
    // Answers both openUrl and openInLegacyBrowser.
    bool result = true;
};

class RecordingNotifier : public Notifier {
public:
    void initialize() override { initialized = true; }
    bool isInitialized() const override { return initialized; }
    void show(const QString &title, const QString &body) override { shown.append({title, body}); }
    QList<QPair<QString, QString>> shown;
    // Starts true, so the notifier reports itself initialised before initialize() is called. Set
    // it to false to reach the uninitialised path.
    bool initialized = true;
};

// Answers every signature check with `result` and records what was asked.
class FakeSignatureVerifier : public CodeSignatureVerifier {
public:
    QFuture<bool> verify(const QString &filePath, const QString &signer) override
    {
        checked.append({filePath, signer});
        return QtFuture::makeReadyFuture(result);
    }
    QList<QPair<QString, QString>> checked; // file, signer
    bool result = true;
};

} // namespace velunor::test
