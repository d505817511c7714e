#pragma once

#include <functional>
#include <optional>

#include <QElapsedTimer>

#include "core/ui/modal_overlay_host.h"
#include "core_archive/archive_task_protocol.h"
#include "core_archive/archive_tasks.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace velunor {

// The modal screen of a running archive task: phase, a bar, percentage, count,
// the item at work, time left and, for a cancellable task, "لغو". Neither the
// Escape key nor a click outside closes it; only the task's result does.
class ArchiveProgressDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    ArchiveProgressDialog(QWidget *parent, const QString &title, bool cancellable);

    static QString initialPhase();
    // The fraction as a whole percentage (halves away from zero) with "٪", Persian digits.
    static QString percentText(std::optional<double> fraction);
    // "done از total" in Persian digits; empty when there is no total.
    static QString countText(qint64 done, qint64 total);
    // "حدود … ثانیه/دقیقه باقی مانده" in Persian digits, or empty.
    static QString remainingText(std::optional<double> fraction, qint64 elapsedMs);

    // Replaces the measured time since the dialog was made (tests).
    void setElapsedSource(std::function<qint64()> elapsedMs);

    void showProgress(const TaskProgress &progress);
    // Closes the dialog with the result.
    void finishWith(const TaskResult &result);

    TaskProgress progress() const { return m_progress; }
    std::optional<TaskResult> result() const { return m_result; }
    bool isCancelling() const { return m_cancelling; }

signals:
    void cancelRequested();

protected:
    void reject() override;

private:
    void redraw();
    void onCancel();

    TaskProgress m_progress;
    std::optional<TaskResult> m_result;
    bool m_cancelling = false;
    QElapsedTimer m_stopwatch;
    std::function<qint64()> m_elapsed;

    QLabel *m_phase;
    QProgressBar *m_bar;
    QLabel *m_percent;
    QLabel *m_count;
    QLabel *m_detail;
    QLabel *m_remaining;
    QPushButton *m_cancel = nullptr;
};

} // namespace velunor
