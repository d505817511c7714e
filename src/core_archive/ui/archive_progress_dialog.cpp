/*
 * Shows a running archive task as a modal card and turns its progress into text: the phase, a bar,
 * a Persian-digit percentage and count, the current item cut to fit, and an estimate of the time
 * left. Every update goes through redraw, which rebuilds all the labels from the stored
 * TaskProgress, the cancelling flag and the elapsed-time source. showProgress feeds it until
 * finishWith stores the first result and closes the dialog; progress that arrives after that is
 * ignored. Cancelling only asks the task to stop through cancelRequested and never closes the
 * dialog itself.
 */
#include "core_archive/ui/archive_progress_dialog.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/public.h"

namespace velunor {

namespace {

// A label that keeps the whole text and shows it cut with an ellipsis at the right end. It cuts
// again on every resize, so a wider or narrower label shows as much as now fits.
class ElidedLine : public QLabel {
public:
    using QLabel::QLabel;

    void setFullText(const QString &text)
    {
        m_full = text;
        elide();
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // The 2-pixel margin keeps the cut text just inside the label, and qMax stops a negative width
    // before the first layout.
    void elide() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, qMax(0, width() - 2))); }

    QString m_full;
};

} // namespace

ArchiveProgressDialog::ArchiveProgressDialog(QWidget *parent, const QString &title, bool cancellable)
    : ModalOverlayHost(parent, 14, Fixed)
{
    m_progress.phase = initialPhase();
    m_stopwatch.start();
    // This is the default time source. setElapsedSource can replace it, and redraw falls back to 0
    // when it is empty.
    m_elapsed = [this] { return m_stopwatch.elapsed(); };
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(title);

    QWidget *card = panel();
    card->setStyleSheet(QStringLiteral(
        "QLabel { background: transparent; color: #1B2333; }"
        "#taskTitle { font-size: 17px; font-weight: 700; }"
        "#taskPhase { font-size: 14px; }"
        "#taskPercent { font-size: 14px; font-weight: 700; }"
        "#taskCount { font-size: 13px; }"
        "#taskDetail, #taskRemaining { font-size: 12px; color: #5E6A82; }"
        "QProgressBar { background: #E4EAF4; border: none; border-radius: 6px; min-height: 12px; max-height: 12px; }"
        "QProgressBar::chunk { background: #3976DF; border-radius: 6px; }"));

    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 22, 24, 16);
    layout->setSpacing(12);

    auto *titleLabel = new QLabel(title, card);
    titleLabel->setObjectName(QStringLiteral("taskTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(titleLabel);

    auto *content = new QWidget(card);
    content->setFixedWidth(420);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);

    m_phase = new QLabel(content);
    m_phase->setObjectName(QStringLiteral("taskPhase"));
    m_phase->setTextFormat(Qt::PlainText);
    m_phase->setWordWrap(true);
    column->addWidget(m_phase);

    m_bar = new QProgressBar(content);
    m_bar->setObjectName(QStringLiteral("taskBar"));
    m_bar->setTextVisible(false);
    column->addWidget(m_bar);

    auto *numbers = new QHBoxLayout;
    m_percent = new QLabel(content);
    m_percent->setObjectName(QStringLiteral("taskPercent"));
    m_count = new QLabel(content);
    m_count->setObjectName(QStringLiteral("taskCount"));
    numbers->addWidget(m_percent);
    numbers->addStretch(1);
    numbers->addWidget(m_count);
    column->addLayout(numbers);

    auto *detail = new ElidedLine(content);
    m_detail = detail;
    m_detail->setObjectName(QStringLiteral("taskDetail"));
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setLayoutDirection(Qt::LeftToRight);
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(m_detail);

    m_remaining = new QLabel(content);
    m_remaining->setObjectName(QStringLiteral("taskRemaining"));
    column->addWidget(m_remaining);
    layout->addWidget(content);

    if (cancellable) {
        auto *actions = new QHBoxLayout;
        actions->addStretch(1);
        m_cancel = actionButton(QStringLiteral("taskCancel"), QStringLiteral("لغو"), QStringLiteral("text"));
        connect(m_cancel, &QPushButton::clicked, this, &ArchiveProgressDialog::onCancel);
        actions->addWidget(m_cancel);
        layout->addLayout(actions);
    }
    // This runs once every label exists, so the card opens with the initial phase and a busy bar.
    // m_cancel is still null here for a dialog that cannot be cancelled.
    redraw();
}

QString ArchiveProgressDialog::initialPhase() { return QStringLiteral("در حال آماده‌سازی"); }

QString ArchiveProgressDialog::percentText(std::optional<double> fraction)
{
    if (!fraction)
        return {};
    // Rounds to the nearest whole percent: 0.456 gives 46, followed by the Persian percent sign.
    return enToFa(QString::number(std::lround(*fraction * 100.0))) + QStringLiteral("٪");
}

QString ArchiveProgressDialog::countText(qint64 done, qint64 total)
{
    if (total <= 0)
        return {};
    return enToFa(QString::number(done) + QStringLiteral(" از ") + QString::number(total));
}

QString ArchiveProgressDialog::remainingText(std::optional<double> fraction, qint64 elapsedMs)
{
    // No estimate is given until more than 2% is done, because dividing by a tiny fraction gives
    // wildly swinging times.
    if (!fraction || *fraction <= 0.02)
        return {};
    // Elapsed time is counted in whole seconds, truncated: 1999 ms counts as 1 and still gives no
    // estimate.
    const qint64 elapsed = elapsedMs / 1000;
    if (elapsed < 2)
        return {};
    // The total time is elapsed divided by the fraction, and the time left is that total minus
    // elapsed: 10 s at 0.25 gives 40 − 10 = 30 seconds.
    const qint64 left = std::llround(double(elapsed) / *fraction - double(elapsed));
    if (left <= 0)
        return {};
    if (left < 60)
        return enToFa(QStringLiteral("حدود %1 ثانیه باقی مانده").arg(left));
    // Minutes round up: 270 s left gives (270 + 59) / 60 = 5 minutes.
    return enToFa(QStringLiteral("حدود %1 دقیقه باقی مانده").arg((left + 59) / 60));
}

void ArchiveProgressDialog::setElapsedSource(std::function<qint64()> elapsedMs)
{
    m_elapsed = std::move(elapsedMs);
    redraw();
}

void ArchiveProgressDialog::showProgress(const TaskProgress &progress)
{
    // Once a result is stored, late progress from the task no longer changes the closed dialog.
    if (m_result)
        return;
    m_progress = progress;
    redraw();
}

void ArchiveProgressDialog::finishWith(const TaskResult &result)
{
    // Only the first result counts; a second call changes neither the stored result nor the close.
    if (m_result)
        return;
    m_result = result;
    done(QDialog::Accepted);
}

void ArchiveProgressDialog::redraw()
{
    const std::optional<double> fraction = m_progress.fraction();
    m_phase->setText(m_progress.phase);
    if (fraction) {
        // A range of 1000 steps shows tenths of a percent: a fraction of 0.4567 sets the bar to
        // 457.
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(std::lround(*fraction * 1000.0)));
    } else {
        // A 0–0 range makes Qt's bar show its busy indicator while the task reports no fraction.
        m_bar->setRange(0, 0);
    }
    m_percent->setText(percentText(fraction));
    m_count->setText(countText(m_progress.done, m_progress.total));
    // The cast holds because the constructor always creates m_detail as an ElidedLine.
    static_cast<ElidedLine *>(m_detail)->setFullText(m_progress.detail);
    m_detail->setVisible(!m_progress.detail.isEmpty());
    const QString left = remainingText(fraction, m_elapsed ? m_elapsed() : 0);
    m_remaining->setText(left);
    m_remaining->setVisible(!left.isEmpty());
    if (m_cancel) {
        m_cancel->setText(m_cancelling ? QStringLiteral("در حال لغو...") : QStringLiteral("لغو"));
        m_cancel->setEnabled(!m_cancelling);
    }
}

void ArchiveProgressDialog::onCancel()
{
    if (m_cancelling || m_result)
        return;
    // The flag is set and the dialog redrawn before the signal is sent, so the button already
    // reads as cancelling even if a handler finishes the task at once.
    m_cancelling = true;
    redraw();
    emit cancelRequested();
}

void ArchiveProgressDialog::reject()
{
    // Only the task's result closes this dialog.
}

} // namespace velunor
