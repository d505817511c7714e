/*
 * Builds the two dialogs of the archive month deletion flow and chains them into one asynchronous
 * sequence. showMonthDelete reads the available months on the database thread and opens
 * MonthPickerDialog. It then reads that month's summary and opens MonthDeleteConfirmDialog, where
 * kinds are ticked and the month is typed back. Finally it hands the ticked kinds to the archive
 * service and shows a snack bar built by monthDeleteReport. Each step continues on the application
 * object's thread and checks that the context page still exists before touching it. One shared
 * promise carries the final answer or the first read failure.
 */
#include "core_archive/ui/archive_month_delete_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/fitted_scroll_area.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_tasks.h"
#include "core_archive/jalali_stamp.h"
#include "platform/one_shot_answer.h"

namespace velunor {

namespace {

// Used both for the confirm dialog's title and warning text and for the error snack bar, so all of
// them share one red with the danger button style.
const QColor kDangerRed(0xE5, 0x39, 0x35);

void makeDanger(QPushButton *button)
{
    // The disabled rule matters for the picker's continue button and the confirm dialog's delete
    // button, which both start disabled.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: #E53935; color: white; border: none; border-radius: 8px;"
                       " padding: 8px 18px; font-weight: 700; }"
                       "QPushButton:disabled { background: #EF9A9A; color: white; }"));
}

// A scrolling area without a frame that shows the panel's white behind its content.
QScrollArea *plainScroll(QWidget *parent)
{
    // Both the scroll area and its viewport get the white window colour. With auto-fill on, the
    // viewport paints it under content that is shorter than the area.
    auto *scroll = new FittedScrollArea(parent);
    QPalette white = scroll->palette();
    white.setColor(QPalette::Window, Qt::white);
    scroll->setPalette(white);
    scroll->viewport()->setPalette(white);
    scroll->viewport()->setAutoFillBackground(true);
    return scroll;
}

// Renders a month key such as 140305 as a Jalali month name with Persian digits, for titles and
// radio labels.
QString monthTitle(int monthKey) { return enToFa(formatJalaliMonth(monthKey)); }

// Lays the column on the dialog's panel, not on the dialog itself, and switches the whole dialog
// to right-to-left. Callers append their rows below the returned layout's heading.
QVBoxLayout *dialogColumn(ModalOverlayHost *dialog, const QString &title, const QString &titleColour)
{
    dialog->setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(dialog->panel());
    layout->setContentsMargins(24, 22, 24, 16);
    layout->setSpacing(12);
    auto *heading = makeWrappedPlainLabel(
        title, dialog->panel(), QStringLiteral("font-size: 17px; font-weight: 700; color: %1;").arg(titleColour));
    heading->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(heading);
    return layout;
}

// A compact row with its tick box at the start; a click anywhere flips it.
class KindTile : public QFrame {
public:
    // The subtitle label sits under the title in a stretching text column, so long subtitles wrap
    // instead of widening the tile.
    KindTile(const QString &title, const QString &subtitle, QWidget *parent)
        : QFrame(parent)
    {
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(8);
        m_box = new QCheckBox(this);
        row->addWidget(m_box, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *heading = makeWrappedPlainLabel(title, this, QStringLiteral("font-size: 13px; font-weight: 700;"));
        heading->setObjectName(QStringLiteral("kindTitle"));
        texts->addWidget(heading);
        auto *sub = makeWrappedPlainLabel(subtitle, this, QStringLiteral("font-size: 11px; color: #616161;"));
        sub->setObjectName(QStringLiteral("kindSubtitle"));
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        // Both labels let mouse events through, so a click on the text reaches this frame's
        // mouseReleaseEvent. A click on the tick box itself is handled by the box.
        heading->setAttribute(Qt::WA_TransparentForMouseEvents);
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QCheckBox *box() const { return m_box; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Toggling only on a left release still inside the tile lets a press that is dragged off
        // cancel the flip. toggle() emits toggled, which the confirm dialog uses to refresh.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_box->toggle();
    }

private:
    QCheckBox *m_box;
};

// Opens a dialog and answers its value once it is accepted, nothing otherwise.
template<typename Dialog, typename Value>
QFuture<std::optional<Value>> openFor(Dialog *dialog, std::function<std::optional<Value>(Dialog *)> value)
{
    // Both connections hold an answerer from the same answer; the future returned below is what
    // callers continue on.
    OneShotAnswer<std::optional<Value>> answer;
    // The dialog deletes itself after closing, so value() must read its state inside the finished
    // handler, before the deferred deletion runs.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, value, answerer = answer.answerer()](int code) {
        // Rejection, or an accepted dialog whose value() returns nullopt, both answer nullopt.
        answerer(code == QDialog::Accepted ? value(dialog) : std::nullopt);
    });
    // Covers a dialog destroyed without emitting finished. On the normal path, finished is emitted
    // before the deferred deletion.
    QObject::connect(dialog, &QObject::destroyed, [answerer = answer.answerer()] { answerer(std::nullopt); });
    dialog->open();
    return answer.future();
}

} // namespace

// Each radio button's id in the group is its month key, so a click reports the month directly and
// select() can find the button by key.
MonthPickerDialog::MonthPickerDialog(QWidget *parent, const QList<int> &months)
    : ModalOverlayHost(parent, 14)
    , m_months(months)
{
    setObjectName(QStringLiteral("monthPicker"));
    QVBoxLayout *layout = dialogColumn(this, QStringLiteral("حذف بایگانی یک ماه"), QStringLiteral("#1B2333"));
    auto *scroll = plainScroll(panel());
    // A fixed 360 by 320 area keeps the dialog the same size however many months are offered;
    // longer lists scroll.
    scroll->setFixedSize(360, 320);
    auto *list = new QWidget(scroll);
    list->setPalette(scroll->palette());
    list->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_group = new QButtonGroup(this);
    for (int month : months) {
        auto *row = new QRadioButton(monthTitle(month), list);
        row->setObjectName(QStringLiteral("month_%1").arg(month));
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(QStringLiteral("QRadioButton { padding: 8px 6px; font-size: 14px; }"));
        m_group->addButton(row, month);
        column->addWidget(row);
    }
    // The stretch pushes a short list to the top of the scroll area instead of spreading the rows
    // out.
    column->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int month) { select(month); });

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = actionButton(QStringLiteral("pickerCancel"), QStringLiteral("انصراف"), QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    m_continue = actionButton(QStringLiteral("pickerContinue"), QStringLiteral("ادامه"), QStringLiteral("filled"));
    makeDanger(m_continue);
    // Continue stays disabled until select() accepts a month, and its handler also checks
    // m_selected before accepting.
    m_continue->setEnabled(false);
    connect(m_continue, &QPushButton::clicked, this, [this] {
        if (m_selected)
            done(QDialog::Accepted);
    });
    row->addWidget(cancel);
    row->addWidget(m_continue);
    layout->addLayout(row);
}

void MonthPickerDialog::select(int monthKey)
{
    // Keys that were not offered are ignored, leaving both the selection and the continue button
    // unchanged.
    if (!m_months.contains(monthKey))
        return;
    m_selected = monthKey;
    // Checks the matching radio button too, so a programmatic select shows the same state as a
    // click.
    if (QAbstractButton *button = m_group->button(monthKey))
        button->setChecked(true);
    m_continue->setEnabled(true);
}

MonthDeleteConfirmDialog::MonthDeleteConfirmDialog(QWidget *parent, int monthKey, const MonthSummary &summary)
    : ModalOverlayHost(parent, 14)
    , m_monthKey(monthKey)
    , m_summary(summary)
    , m_expected(ArchiveManagerDialogs::monthConfirmText(monthKey))
{
    setObjectName(QStringLiteral("monthDeleteConfirm"));
    QVBoxLayout *layout = dialogColumn(this, QStringLiteral("تأیید حذف قطعی"), kDangerRed.name());
    auto *scroll = plainScroll(panel());
    auto *content = new QWidget(scroll);
    content->setPalette(scroll->palette());
    content->setAutoFillBackground(true);
    // A fixed width of 400 makes the wrapped labels break at a stable width inside the scroll
    // area.
    content->setFixedWidth(400);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *month = makeWrappedPlainLabel(QStringLiteral("ماه: ") + monthTitle(monthKey), content,
                                        QStringLiteral("font-weight: 700; font-size: 14px;"));
    month->setObjectName(QStringLiteral("monthLine"));
    column->addWidget(month);
    column->addWidget(makeWrappedPlainLabel(QStringLiteral("موارد مورد نظر برای حذف را انتخاب کنید:"), content));

    // The lambda captures by reference and is used only during construction. The order of its
    // calls fixes the order of m_kinds, and so the order selectedKinds() returns.
    const auto addKind = [&](const QString &kind, const QString &title, const QString &subtitle) {
        auto *tile = new KindTile(title, enToFaDecimal(subtitle), content);
        tile->setObjectName(QStringLiteral("kind_") + kind);
        // Every tick change recomputes the selected size and whether delete is allowed.
        connect(tile->box(), &QCheckBox::toggled, this, [this] { refresh(); });
        m_kinds.append({kind, tile->box()});
        column->addWidget(tile);
    };
    addKind(QStringLiteral("pdf"), QStringLiteral("اسناد PDF"),
            QString::number(summary.pdfCount) + QStringLiteral(" سند - ") + formatFileSize(summary.pdfBytes));
    // The video subtitle shows both the month's document count and its video file count, with the
    // video bytes.
    addKind(QStringLiteral("video"), QStringLiteral("ویدیوها"),
            QString::number(summary.documentCount) + QStringLiteral(" سند و ") + QString::number(summary.videoCount)
                + QStringLiteral(" فایل ویدیو - ") + formatFileSize(summary.videoBytes));
    addKind(QStringLiteral("delivery"), QStringLiteral("تحویل اسناد"),
            QString::number(summary.deliveryCount) + QStringLiteral(" مورد - ")
                + formatFileSize(summary.deliveryBytes));
    addKind(QStringLiteral("letter"), QStringLiteral("نامه‌های دفتر اندیکاتور"),
            QString::number(summary.letterCount) + QStringLiteral(" نامه - ") + formatFileSize(summary.letterBytes));

    m_selectedSize = makeWrappedPlainLabel(QString(), content, QStringLiteral("font-weight: 700;"));
    m_selectedSize->setObjectName(QStringLiteral("selectedSize"));
    column->addWidget(m_selectedSize);
    auto *warning = makeWrappedPlainLabel(QStringLiteral("این عملیات قطعی است و بازگشتی ندارد."), content,
                                          QStringLiteral("color: %1; font-weight: 700;").arg(kDangerRed.name()));
    warning->setObjectName(QStringLiteral("finalWarning"));
    column->addWidget(warning);
    column->addWidget(makeWrappedPlainLabel(QStringLiteral("برای تأیید عبارت زیر را تایپ کنید: "), content));
    auto *expected = makeWrappedPlainLabel(m_expected, content, QStringLiteral("color: #1E88E5; font-weight: 700;"));
    expected->setObjectName(QStringLiteral("expectedText"));
    // The expected text and the field are forced left-to-right inside the right-to-left dialog, so
    // the Latin year-month reads in typing order.
    expected->setLayoutDirection(Qt::LeftToRight);
    expected->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(expected);
    m_confirm = new QLineEdit(content);
    m_confirm->setObjectName(QStringLiteral("confirmField"));
    m_confirm->setLayoutDirection(Qt::LeftToRight);
    m_confirm->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_confirm->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #9E9E9E; border-radius: 8px; padding: 8px; }"
                                            "QLineEdit:focus { border: 2px solid #3976DF; }"));
    // Each keystroke re-evaluates canDelete through refresh, enabling delete only while the text
    // matches and a kind is ticked.
    connect(m_confirm, &QLineEdit::textChanged, this, [this] { refresh(); });
    column->addWidget(m_confirm);
    scroll->setWidget(content);
    // As tall as the column, up to the window's height: a lower window scrolls it,
    // with the buttons below it always in sight.
    layout->addWidget(scroll, 1);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = actionButton(QStringLiteral("confirmCancel"), QStringLiteral("انصراف"), QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    m_delete = actionButton(QStringLiteral("confirmDelete"), QStringLiteral("حذف قطعی"), QStringLiteral("filled"));
    makeDanger(m_delete);
    // The click handler checks canDelete again instead of relying only on the enabled state.
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (canDelete())
            done(QDialog::Accepted);
    });
    row->addWidget(cancel);
    row->addWidget(m_delete);
    layout->addLayout(row);
    // The first refresh fills the size label (zero bytes, nothing ticked) and leaves delete
    // disabled.
    refresh();
    // Focus is deferred to the next event loop turn so it lands after the dialog is shown. The
    // QPointer skips the call if the field is gone by then.
    QTimer::singleShot(0, m_confirm, [field = QPointer<QLineEdit>(m_confirm)] {
        if (field)
            field->setFocus();
    });
}

QStringList MonthDeleteConfirmDialog::selectedKinds() const
{
    QStringList kinds;
    // Walks m_kinds in insertion order and collects the names whose boxes are ticked.
    for (const auto &[kind, box] : m_kinds)
        if (box->isChecked())
            kinds << kind;
    return kinds;
}

bool MonthDeleteConfirmDialog::canDelete() const
{
    // The typed text is trimmed before the exact comparison, so "1403-07 " passes but "1403-7"
    // does not. An empty selection always fails.
    return m_confirm->text().trimmed() == m_expected && !selectedKinds().isEmpty();
}

void MonthDeleteConfirmDialog::setTicked(const QString &kind, bool ticked)
{
    // Sets every entry with that name. An unknown kind changes nothing, and a changed state
    // triggers refresh through toggled.
    for (const auto &[name, box] : m_kinds)
        if (name == kind)
            box->setChecked(ticked);
}

void MonthDeleteConfirmDialog::refresh()
{
    qint64 bytes = 0;
    // Sums the bytes of the ticked kinds. Only four kinds exist, so the final else branch is the
    // letter kind. Ticking pdf at 2 MB and letter at 1 MB shows 3 MB.
    for (const QString &kind : selectedKinds()) {
        if (kind == QLatin1String("pdf"))
            bytes += m_summary.pdfBytes;
        else if (kind == QLatin1String("video"))
            bytes += m_summary.videoBytes;
        else if (kind == QLatin1String("delivery"))
            bytes += m_summary.deliveryBytes;
        else
            bytes += m_summary.letterBytes;
    }
    m_selectedSize->setText(enToFaDecimal(QStringLiteral("حجم انتخاب‌شده: ") + formatFileSize(bytes)));
    // The delete button's enabled state is recomputed here on every tick or text change.
    m_delete->setEnabled(canDelete());
}

namespace ArchiveManagerDialogs {

QString monthConfirmText(int monthKey)
{
    // Splits the key into year and month: 140307 / 100 is 1403, and 140307 % 100 is 7, padded to
    // two digits, giving "1403-07".
    return QStringLiteral("%1-%2").arg(monthKey / 100).arg(monthKey % 100, 2, 10, QLatin1Char('0'));
}

MonthDeleteReport monthDeleteReport(const TaskResult &result)
{
    // Reads the task's named counters. The letter and failure parts are added only when their
    // counts are positive.
    const qint64 letters = result.count(QStringLiteral("deletedLetters"));
    const qint64 failed = result.count(QStringLiteral("failedLetters"));
    // Example: 12 deleted files and 5 MB freed, with no letters and no failures, give just the
    // file and freed-size sentence in the success colour.
    QString text = QString::number(result.count(QStringLiteral("deletedFiles"))) + QStringLiteral(" فایل حذف شد (")
        + formatFileSize(result.count(QStringLiteral("freedBytes"))) + QStringLiteral(" آزاد شد)");
    if (letters > 0)
        text += QStringLiteral(" و ") + QString::number(letters) + QStringLiteral(" نامه حذف شد");
    if (failed > 0)
        text += QStringLiteral(". ") + QString::number(failed)
            + QStringLiteral(" نامه به دلیل باز بودن فایل‌ها حذف نشد");
    // Any failed letter switches the colour from success to warning; digits are converted to
    // Persian once, over the whole text.
    return {enToFaDecimal(text), QColor::fromRgb(failed > 0 ? AppTheme::Warning : AppTheme::Success)};
}

QFuture<bool> showMonthDelete(QWidget *context, const QString &root)
{
    // A shared promise outlives this call. Every path of the chain below ends it with finish or
    // fail, and it is started so the returned future is running.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    const auto finish = [promise](bool value) {
        promise->addResult(value);
        promise->finish();
    };
    const auto fail = [promise](std::exception_ptr error) {
        promise->setException(error);
        promise->finish();
    };
    // The QPointer lets each later step notice a destroyed page and end with false instead of
    // using it.
    QPointer<QWidget> page(context);
    // Continuations run in the application object's context, so they keep running whatever happens
    // to the page and can still settle the promise.
    QObject *app = QCoreApplication::instance();

    // The first database step initializes the index at root and lists the months that can be
    // deleted.
    ArchiveDb::run([root](ArchiveDatabase &db) {
        db.initialize(root);
        return db.months().getAvailableMonths();
    }).then(app, [=](QFuture<QList<int>> read) {
        QList<int> months;
        try {
            // A read error is rethrown by result() and passed to the caller through the promise's
            // exception.
            months = read.result();
        } catch (...) {
            return fail(std::current_exception());
        }
        if (!page)
            return finish(false);
        // With no months the flow ends early with a snack bar and false, without opening the
        // picker.
        if (months.isEmpty()) {
            SnackBar::show(page, QStringLiteral("هیچ ماهی برای حذف وجود ندارد"),
                           QColor::fromRgb(AppTheme::SnackBackground), 4000);
            return finish(false);
        }
        auto *picker = new MonthPickerDialog(page, months);
        openFor<MonthPickerDialog, int>(picker, [](MonthPickerDialog *d) {
            return d->selected();
        }).then(app, [=](std::optional<int> month) {
            // Cancelling the picker or losing the page ends with false.
            if (!month || !page)
                return finish(false);
            const int jym = *month;
            ArchiveDb::run([root, jym](ArchiveDatabase &db) {
                db.initialize(root);
                return db.months().getMonthSummary(jym);
            }).then(app, [=](QFuture<MonthSummary> summaryRead) {
                MonthSummary summary;
                try {
                    summary = summaryRead.result();
                } catch (...) {
                    return fail(std::current_exception());
                }
                if (!page)
                    return finish(false);
                auto *confirm = new MonthDeleteConfirmDialog(page, jym, summary);
                openFor<MonthDeleteConfirmDialog, QStringList>(confirm, [](MonthDeleteConfirmDialog *d) {
                    // The value is taken only when canDelete still holds at acceptance; otherwise
                    // the answer is nullopt.
                    return d->canDelete() ? std::optional<QStringList>(d->selectedKinds()) : std::nullopt;
                }).then(app, [=](std::optional<QStringList> kinds) {
                    if (!kinds || kinds->isEmpty() || !page)
                        return finish(false);
                    // From here the deletion runs, so the flow answers true below whatever the
                    // task result is.
                    ArchiveService::instance()
                        .deleteMonth(page, root, jym, *kinds)
                        .then(app, [=](ArchiveService::Result result) {
                            // The success report needs both a result and its success flag. A
                            // cancelled task shows no snack bar, and a failure shows the error
                            // text in red.
                            if (page && result && result->success) {
                                const MonthDeleteReport report = monthDeleteReport(*result);
                                SnackBar::show(page, report.text, report.colour);
                            } else if (page && result && !result->cancelled) {
                                SnackBar::show(page, QStringLiteral("خطا در حذف: ") + result->error.value_or(QString()),
                                               kDangerRed);
                            }
                            finish(true);
                        });
                });
            });
        });
    });
    // The caller gets this future at once; it settles only when one of the paths above calls
    // finish or fail.
    return promise->future();
}

} // namespace ArchiveManagerDialogs

} // namespace velunor
