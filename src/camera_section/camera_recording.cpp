// The recording half of the recorder: start, stop and filing, the silent stop.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

#include "camera_section/camera_async.h"
#include "camera_section/camera_widget.h"
#include "core/public.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_paths.h"
#include "platform/atomic_writer.h"

namespace velunor {

using camera::outcome;
using camera::succeeded;

namespace {

// Where a recording went: the stored path, or why it was not filed.
struct Filing {
    // Relative path of the filed video in the archive; empty whenever filing failed.
    QString storedPath;
    // Why filing failed, shown after the save-failed prefix; unused when storedPath is set.
    QString error;
};

// Copies the facility's file into the document's folder under the first free
// name (through a temporary name, so the folder never shows half a video) and
// removes the facility's file. Runs off the interface thread.
Filing fileRecording(const QString &recorded, const QString &folder, const QString &docDir, const QString &docId,
                     const QString &personName)
{
    Filing filing;
    // mkpath also succeeds for a folder that already exists, and the isDir check then rules out a
    // plain file at that path.
    if (folder.isEmpty() || !QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        filing.error = QStringLiteral("پوشه سند ساخته نشد: ") + leftToRight(QDir::toNativeSeparators(folder));
    } else {
        const QString name = CameraWidget::videoFileName(folder, docId, personName);
        QFile input(recorded);
        AtomicWriter output(QDir(folder).filePath(name));
        if (!input.open(QIODevice::ReadOnly)) {
            filing.error = input.errorString();
        } else if (!output.open()) {
            filing.error = output.errorString();
        } else {
            constexpr qint64 Chunk = 1 << 20;
            bool ok = true;
            // Copied 1 MiB at a time; an empty read before the end, or a failed write, stops the
            // loop.
            while (ok && !input.atEnd()) {
                const QByteArray bytes = input.read(Chunk);
                ok = !bytes.isEmpty() && output.write(bytes);
            }
            // When the loop stopped and the writer has no error of its own, the reading side
            // failed; otherwise the writer's error is used, including that of a failed commit.
            if (!ok && output.errorString().isEmpty())
                filing.error = input.errorString();
            else if (!ok || !output.commit())
                filing.error = output.errorString();
            else
                filing.storedPath = ArchivePaths::videoRelPath(docDir, name);
        }
    }
    // The facility's copy goes either way: a statement must not stay behind in a
    // temporary folder (after a failure the party is recorded again).
    QFile::remove(recorded);
    return filing;
}

} // namespace

void CameraWidget::cancelRecordingTimers()
{
    // The three handles own the recording timers; every path that ends a recording or the camera
    // drops them here.
    m_tickTimer.reset();
    m_stopEnableTimer.reset();
    m_autoStopTimer.reset();
}

QCoro::Task<> CameraWidget::_startRecording()
{
    // Nothing happens until the adopted camera is initialised.
    if (!m_cameraId || !m_isInitialized)
        co_return;
    // The folder is checked again at the moment of starting; if it has gone, the page switches to
    // the missing-folder view instead of recording.
    if (!QFileInfo(m_docDirAbs).isDir()) {
        m_folderMissing = true;
        _buildPreview();
        co_return;
    }
    QPointer<CameraWidget> self(this);
    if (!co_await succeeded(m_services.facility->startVideoRecording(*m_cameraId)))
        co_return;
    // The widget may have been deleted while the facility started; only the guard is checked
    // before members are touched.
    if (!self)
        co_return;
    m_stopwatch.reset();
    m_stopwatch.start();
    m_canStop = false;
    // Stop is enabled only after StopEnableMs, and recording stops itself after m_autoStopSeconds,
    // e.g. 30 s gives 30000 ms.
    m_tickTimer = m_services.timers->start(TickMs, true, [this] {
        if (!onScreen())
            return;
        m_elapsedMs = m_stopwatch.elapsedMs();
        refreshIndicator();
    });
    m_stopEnableTimer = m_services.timers->start(StopEnableMs, false, [this] {
        if (!onScreen())
            return;
        m_canStop = true;
        refreshControls();
    });
    m_autoStopTimer = m_services.timers->start(m_autoStopSeconds * 1000, false, [this] {
        if (m_isRecording)
            _stopRecording();
    });
    if (onScreen())
        m_isRecording = true;
    refreshControls();
    if (m_config.onRecordingStateChanged)
        m_config.onRecordingStateChanged(true);
}

QCoro::Task<> CameraWidget::_stopRecording()
{
    if (!m_cameraId || !m_isRecording)
        co_return;
    m_autoStopTimer.reset();
    m_stopEnableTimer.reset();
    if (onScreen()) {
        m_isSaving = true;
        refreshControls();
    }
    QPointer<CameraWidget> self(this);
    // Config and folder are copied before the await, since the callbacks below must still run when
    // the widget is deleted meanwhile.
    const CameraWidgetConfig config = m_config;
    const QString folder = m_docDirAbs;
    const std::optional<QString> recorded = co_await outcome(m_services.facility->stopVideoRecording(*m_cameraId));
    // When the stop gives no path there is nothing to file: the widget returns to idle and the
    // page is told recording ended.
    if (!recorded) {
        if (self) {
            m_stopwatch.stop();
            m_tickTimer.reset();
            if (onScreen()) {
                m_isSaving = false;
                m_isRecording = false;
                m_canStop = false;
                refreshControls();
            }
        }
        if (config.onRecordingStateChanged)
            config.onRecordingStateChanged(false);
        co_return;
    }
    if (self) {
        m_stopwatch.stop();
        m_tickTimer.reset();
    }
    // Filing runs on the thread pool so copying a long video does not block the interface; a run
    // that yields no value counts as an unknown failure.
    const std::optional<Filing> filed = co_await outcome(
        QtConcurrent::run(fileRecording, *recorded, folder, config.docDir, config.docId, config.personName));
    const Filing filing = filed.value_or(Filing{QString(), QStringLiteral("unknown failure")});
    if (self && onScreen()) {
        m_isRecording = false;
        m_isSaving = false;
        m_canStop = false;
        m_elapsedMs = 0;
        refreshControls();
        if (filing.storedPath.isEmpty())
            showMessage(saveFailedPrefix() + filing.error, SnackBar::DefaultDurationMs);
    }
    if (config.onRecordingStateChanged)
        config.onRecordingStateChanged(false);
    // onVideoSaved comes last, after the state callback, so the page sees recording ended before
    // it marks the video.
    if (!filing.storedPath.isEmpty() && config.onVideoSaved)
        config.onVideoSaved(filing.storedPath);
}

void CameraWidget::_stopRecordingSilent()
{
    if (!m_cameraId || !m_isRecording)
        return;
    // Not filed: the statement is not left behind in the facility's folder.
    m_services.facility->stopVideoRecording(*m_cameraId).then([](const QString &recorded) { QFile::remove(recorded); });
    // Unlike _stopRecording, the state is cleared at once, without waiting for the facility's
    // answer.
    m_isRecording = false;
    if (onScreen())
        refreshControls();
    if (m_config.onRecordingStateChanged)
        m_config.onRecordingStateChanged(false);
}

} // namespace velunor
