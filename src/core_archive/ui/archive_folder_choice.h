#pragma once

#include <functional>
#include <optional>

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/ui/modal_overlay_host.h"

class QLabel;

namespace velunor {

class SharedPreferencesManager;

// The main window's dealings with the archive folder: the mandatory choice on
// first show, moving the archive to another folder and opening it in the
// system's file browser. Lives as a child of the main window; every step after
// a wait stops when the window is gone.
class ArchiveFolderChoice : public QObject {
    Q_OBJECT
public:
    // `reloadArchivePages` is the window's onChanged: it reloads the four archive pages.
    ArchiveFolderChoice(QWidget *window, SharedPreferencesManager &prefs, std::function<void()> reloadArchivePages);

    // The mandatory dialog: the accepted folder, or nothing once the window is gone.
    QFuture<std::optional<QString>> showPickArchiveDialog();
    // Asks for a folder, checks it, moves the archive there and runs the start-up
    // checks on it; all its messages are its own.
    QFuture<void> changeArchivePath();
    void openArchiveFolder();

    // The first show: a usable folder (asked for when the stored one is not a
    // folder), its start-up checks. True when the archive pages should load;
    // cancelled without an answer when the window closes meanwhile.
    QFuture<bool> prepareArchive();

    static QString driveRootError();
    static QString unacceptableError();
    static QString insideCurrentError();
    static QString movedText(qint64 moved, qint64 skipped);

private:
    bool windowOpen() const { return !m_window.isNull(); }
    void showError(const QString &title, const QString &text);
    void showSuccess(const QString &text);
    QFuture<void> adopt(const QString &folder);
    QFuture<void> runStartupChecks(const QString &folder);

    QPointer<QWidget> m_window;
    SharedPreferencesManager &m_prefs;
    std::function<void()> m_reloadArchivePages;
};

// The mandatory folder dialog, a card over the dimmed window: no way out but an
// acceptable folder (neither a click outside nor Escape closes it).
class PickArchiveDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    explicit PickArchiveDialog(QWidget *parent);

    QString acceptedFolder() const { return m_accepted; }
    QString errorText() const { return m_error; }

    static QString titleText();
    static QString introText();
    static QString adviceText();
    static QString buttonText();

public slots:
    void reject() override; // Escape and the window's close do nothing

private:
    void choose();
    void setError(const QString &text);

    QString m_accepted;
    QString m_error;
    QLabel *m_errorBox = nullptr;
    bool m_picking = false;
};

} // namespace velunor
