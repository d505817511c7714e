/*
 * Builds the archive manager's backup and import flows. It provides the dialog that chooses
 * between a full backup and a date-range backup, helpers that turn a device id, range and time
 * into a unique .vlb file name, and the two chained flows that run ArchiveService tasks and report
 * their counts. Each flow returns a QFuture<bool>: false when the user backs out or the page is
 * gone, true once the service task has answered, whether it succeeded or failed. Continuations
 * hang on the application object, not the page, so each step checks a QPointer to the page before
 * using it. The backup flow opens the index first, so an index failure reaches the caller as an
 * exception before any dialog appears.
 */
#include "core_archive/ui/archive_manager_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/menu_icons.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_tasks.h"
#include "core_archive/jalali_stamp.h"
#include "core_archive/ui/archive_message_dialog.h"
#include "core_archive/ui/date_range_filter.h"
#include "platform/folder_picker.h"
#include "platform/one_shot_answer.h"

namespace velunor {

namespace {

// Colour of the error snack bars in both flows.
const QColor kErrorRed(0xE5, 0x39, 0x35);

// Pads to two digits, for example 7 becomes "07" and 12 stays "12", so date and time parts in file
// names keep a fixed width.
QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Opens a dialog and answers whether it was accepted (false when it went away).
QFuture<bool> openForAnswer(QDialog *dialog)
{
    // Finishing answers whether the code was Accepted. Destruction, from WA_DeleteOnClose or from
    // a parent going away, answers false.
    OneShotAnswer<bool> answer;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [answerer = answer.answerer()](int code) { answerer(code == QDialog::Accepted); });
    QObject::connect(dialog, &QObject::destroyed, [answerer = answer.answerer()] { answerer(false); });
    dialog->open();
    return answer.future();
}

const QColor kGrey600(0x75, 0x75, 0x75);

// A selectable card with an icon, a title, a subtitle and a radio circle. It does not change its
// own selection: a tap only calls onTap, and the owner calls setSelected.
class OptionTile : public QFrame {
public:
    OptionTile(MenuIcon icon, const QString &title, const QString &subtitle, std::function<void()> onTap,
               QWidget *parent)
        : QFrame(parent)
        , m_onTap(std::move(onTap))
        , m_iconKind(icon)
    {
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(12);
        m_icon = new QLabel(this);
        m_icon->setObjectName(QStringLiteral("optionIcon"));
        m_icon->setFixedSize(26, 26);
        m_icon->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
        row->addWidget(m_icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = makeWrappedPlainLabel(title, this);
        m_title->setObjectName(QStringLiteral("optionTitle"));
        texts->addWidget(m_title);
        auto *sub = makeWrappedPlainLabel(subtitle, this, QStringLiteral("color: #757575; font-size: 11px;"));
        sub->setObjectName(QStringLiteral("optionSubtitle"));
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        m_radio = new QLabel(this);
        m_radio->setFixedSize(18, 18);
        row->addWidget(m_radio, 0, Qt::AlignTop);
    }

    // Recolours the icon, border, title and radio for the given state. The frame rule is scoped to
    // this tile's objectName, so child labels do not get the border; the dialog sets the names
    // before its first refresh.
    void setSelected(bool selected)
    {
        const QColor primary = QColor::fromRgb(AppTheme::Primary);
        m_icon->setPixmap(menuIconPixmap(m_iconKind, 26, selected ? primary : kGrey600));
        QColor tint = primary;
        tint.setAlpha(18);
        setStyleSheet(
            selected ? QStringLiteral("QFrame#%1 { background: %2; border: 1.6px solid %3; border-radius: 12px; }")
                           .arg(objectName(), tint.name(QColor::HexArgb), primary.name())
                     : QStringLiteral(
                           "QFrame#%1 { background: transparent; border: 1px solid #E0E0E0; border-radius: 12px; }")
                           .arg(objectName()));
        m_title->setStyleSheet(selected ? QStringLiteral("font-weight: 700; color: %1;").arg(primary.name())
                                        : QStringLiteral("font-weight: 700; color: rgba(0,0,0,222);"));
        m_radio->setStyleSheet(
            selected
                ? QStringLiteral("border: 5px solid %1; border-radius: 9px; background: white;").arg(primary.name())
                : QStringLiteral("border: 2px solid #BDBDBD; border-radius: 9px;"));
        m_selected = selected;
    }
    bool isSelected() const { return m_selected; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Fires only for a left-button release inside the tile, so pressing and dragging out does
        // not select it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    MenuIcon m_iconKind;
    QLabel *m_icon;
    QLabel *m_radio;
    QLabel *m_title;
    bool m_selected = false;
};

// The number and its text pass through enToFa together, for example 5 followed by the "records
// saved" text.
QString counterLine(qint64 n, const QString &text) { return enToFa(QString::number(n) + text); }

} // namespace

// The layout is a title, the two option tiles, a range box with its hint, then the cancel and
// continue buttons. The closing refresh() sets the initial selection and button state from m_mode
// and m_range.
BackupOptionsDialog::BackupOptionsDialog(QWidget *parent)
    : ModalOverlayHost(parent, 14)
{
    setLayoutDirection(Qt::RightToLeft);
    QWidget *card = panel();
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 22, 24, 16);
    layout->setSpacing(12);
    auto *title = makeWrappedPlainLabel(QStringLiteral("پشتیبان‌گیری"), card,
                                        QStringLiteral("font-size: 17px; font-weight: 700;"));
    title->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(title);

    auto *content = new QWidget(card);
    content->setFixedWidth(430);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_fullTile = new OptionTile(
        MenuIcon::Archive, QStringLiteral("کل بایگانی"),
        QStringLiteral(
            "تمام اسناد، ویدیوها، تحویل اسناد، نامه‌ها و اطلاعات آن‌ها در یک فایل فشرده."),
        [this] { setMode(QStringLiteral("full")); }, content);
    m_fullTile->setObjectName(QStringLiteral("optionFull"));
    m_rangeTile = new OptionTile(
        MenuIcon::Calendar, QStringLiteral("بازه تاریخ"),
        QStringLiteral("فقط موارد ثبت‌شده در بازه انتخابی."),
        [this] { setMode(QStringLiteral("range")); }, content);
    m_rangeTile->setObjectName(QStringLiteral("optionRange"));
    column->addWidget(m_fullTile);
    column->addWidget(m_rangeTile);

    m_rangeBox = new QPushButton(content);
    m_rangeBox->setObjectName(QStringLiteral("rangeBox"));
    m_rangeBox->setCursor(Qt::PointingHandCursor);
    // Calendar icon, the range or its prompt, and at the far end a chevron.
    auto *boxRow = new QHBoxLayout(m_rangeBox);
    boxRow->setContentsMargins(14, 10, 12, 10);
    boxRow->setSpacing(10);
    const auto boxPart = [this](const QString &name) {
        auto *part = new QLabel(m_rangeBox);
        part->setObjectName(name);
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        return part;
    };
    m_rangeIcon = boxPart(QStringLiteral("rangeIcon"));
    boxRow->addWidget(m_rangeIcon);
    m_rangeLabel = boxPart(QStringLiteral("rangeLabel"));
    m_rangeLabel->setTextFormat(Qt::PlainText);
    boxRow->addWidget(m_rangeLabel);
    boxRow->addStretch(1);
    QLabel *chevron = boxPart(QStringLiteral("rangeChevron"));
    chevron->setPixmap(menuIconPixmap(MenuIcon::ChevronLeft, 20, kGrey600));
    boxRow->addWidget(chevron);
    // The range picker answers through a callback, so the QPointer stops it from touching a dialog
    // that has since been deleted. Picking a range switches to range mode; a cancelled pick clears
    // the stored range.
    connect(m_rangeBox, &QPushButton::clicked, this, [this] {
        QPointer<BackupOptionsDialog> self(this);
        showJalaliRangeDialog(this, m_range, [self](std::optional<JalaliRange> picked) {
            if (!self)
                return;
            self->m_range = picked;
            if (picked)
                self->m_mode = QStringLiteral("range");
            self->refresh();
        });
    });
    column->addWidget(m_rangeBox);
    m_hint = makeWrappedPlainLabel(QStringLiteral("برای ادامه باید بازه تاریخ را مشخص کنید"), content,
                                   QStringLiteral("color: #E53935; font-size: 11px;"));
    m_hint->setObjectName(QStringLiteral("rangeHint"));
    column->addWidget(m_hint);
    layout->addWidget(content);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = actionButton(QStringLiteral("optionsCancel"), QStringLiteral("انصراف"), QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    m_continue = actionButton(QStringLiteral("optionsContinue"), QStringLiteral("انتخاب پوشه ذخیره"),
                              QStringLiteral("filled"));
    // Checked again even though refresh disables the button, so a click can never accept without a
    // range.
    connect(m_continue, &QPushButton::clicked, this, [this] {
        if (canContinue())
            done(QDialog::Accepted);
    });
    row->addWidget(cancel);
    row->addWidget(m_continue);
    layout->addLayout(row);
    refresh();
}

void BackupOptionsDialog::setMode(const QString &mode)
{
    m_mode = mode;
    refresh();
}

// Setting a range also selects range mode; clearing it leaves the mode as it was.
void BackupOptionsDialog::setRange(const std::optional<JalaliRange> &range)
{
    m_range = range;
    if (range)
        m_mode = QStringLiteral("range");
    refresh();
}

// Full mode can always continue; range mode needs a chosen range.
bool BackupOptionsDialog::canContinue() const { return m_mode != QLatin1String("range") || m_range.has_value(); }

// The single place where the tiles, range box, hint and continue button are brought in line with
// m_mode and m_range.
void BackupOptionsDialog::refresh()
{
    const bool range = m_mode == QLatin1String("range");
    static_cast<OptionTile *>(m_fullTile)->setSelected(!range);
    static_cast<OptionTile *>(m_rangeTile)->setSelected(range);
    m_rangeBox->setVisible(range);
    QColor border = QColor::fromRgb(AppTheme::Primary);
    border.setAlpha(77);
    // Each date is isolated left to right, so "from تا to" reads right in the right-to-left box.
    QString label = m_range ? enToFa(m_range->label()) : QStringLiteral("انتخاب بازه تاریخ");
    if (m_range) {
        QStringList dates = label.split(QStringLiteral(" تا "));
        // U+2066 and U+2069 open and close a left-to-right isolate around each date.
        for (QString &date : dates)
            date = QChar(0x2066) + date + QChar(0x2069);
        label = dates.join(QStringLiteral(" تا "));
    }
    m_rangeLabel->setText(label);
    m_rangeLabel->setStyleSheet(m_range ? QStringLiteral("font-weight: 700; color: #1B2333;")
                                        : QStringLiteral("color: #757575;"));
    m_rangeIcon->setPixmap(
        menuIconPixmap(MenuIcon::Calendar, 20, m_range ? QColor::fromRgb(AppTheme::Primary) : kGrey600));
    // The labels inside the button do not size it, so its minimum height follows the inner layout,
    // or the box would clip them.
    m_rangeBox->setMinimumHeight(m_rangeBox->layout()->sizeHint().height());
    m_rangeBox->setStyleSheet(
        QStringLiteral("QPushButton#rangeBox { border-radius: 10px; background: white; border: 1px solid %1; }")
            .arg(m_range ? border.name(QColor::HexArgb) : QStringLiteral("#E57373")));
    // The red hint appears only in range mode while no range is chosen, which is exactly when
    // continue is disabled.
    m_hint->setVisible(range && !m_range);
    m_continue->setEnabled(canContinue());
}

namespace ArchiveManagerDialogs {

// Every character outside ASCII letters, digits, '_' and '-' becomes '_', including non-Latin
// letters and spaces. For example, "pc 1:x" becomes "pc_1_x". An empty input gives "archive", and
// the result is cut to 120 characters.
QString safeFileName(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const bool keep = (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!keep)
            c = QLatin1Char('_');
    }
    if (out.isEmpty())
        return QStringLiteral("archive");
    return out.left(120);
}

// Tries "stem.vlb", then "stem (1).vlb", "stem (2).vlb" and so on, and returns the first path that
// does not exist yet.
QString uniqueBackupPath(const QString &folder, const QString &stem)
{
    const QDir dir(folder);
    QString path = dir.filePath(stem + QStringLiteral(".vlb"));
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1 (%2).vlb").arg(stem).arg(n));
    return path;
}

// For device "pc1", range 1402/1/5 to 1402/2/10, and a Jalali time of 1403/3/7 14:05:09, this
// gives "archive_pc1_1402-01-05_to_1402-02-10_1403-03-07_14-05-09". Without a range, the middle
// part is left out. Each chained arg fills the lowest remaining placeholders.
QString backupFileStem(const QString &deviceId, const std::optional<JalaliRange> &range, const QDateTime &now)
{
    QString stem = QStringLiteral("archive_") + deviceId + QLatin1Char('_');
    if (range)
        stem += QStringLiteral("%1-%2-%3_to_%4-%5-%6_")
                    .arg(range->fromYear)
                    .arg(two(range->fromMonth), two(range->fromDay))
                    .arg(range->toYear)
                    .arg(two(range->toMonth), two(range->toDay));
    const JalaliStamp day = JalaliStamp::fromDateTime(now, StampSource::fallback());
    const QTime time = now.time();
    stem += QStringLiteral("%1-%2-%3_%4-%5-%6")
                .arg(day.jy)
                .arg(two(day.jm), two(day.jd), two(time.hour()), two(time.minute()), two(time.second()));
    return stem;
}

// Order: open the index and read the device id, show the options, pick a target folder, run the
// backup, report. A bail-out before the task answers false; after the task, the answer is true
// whatever the outcome.
QFuture<bool> showBackup(QWidget *context, const QString &root)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    const auto finish = [promise](bool value) {
        promise->addResult(value);
        promise->finish();
    };
    QPointer<QWidget> page(context);
    // Opening the index first: a failure there reaches the caller before any dialog.
    ArchiveDb::run([root](ArchiveDatabase &db) {
        db.initialize(root);
        // A device id missing from the index becomes "device" in the file name.
        return db.getMeta(QStringLiteral("device_id")).value_or(QStringLiteral("device"));
    }).then(QCoreApplication::instance(), [page, root, finish, promise](QFuture<QString> opened) {
        QString deviceId;
        try {
            // An index failure is passed to the caller's future as an exception instead of a false
            // answer.
            deviceId = opened.result();
        } catch (...) {
            promise->setException(std::current_exception());
            promise->finish();
            return;
        }
        if (!page)
            return finish(false);
        auto *options = new BackupOptionsDialog(page);
        QPointer<BackupOptionsDialog> guard(options);
        openForAnswer(options).then(QCoreApplication::instance(), [page, guard, root, deviceId, finish](bool accepted) {
            if (!accepted || !page)
                return finish(false);
            // If the options dialog is already deleted when this runs, the flow falls back to a
            // full backup with no range.
            const QString mode = guard ? guard->mode() : QStringLiteral("full");
            const std::optional<JalaliRange> range = mode == QLatin1String("range") && guard ? guard->range()
                                                                                             : std::nullopt;
            FolderPicker::instance()
                .pickFolder(page, QStringLiteral("انتخاب پوشه ذخیره پشتیبان"))
                .then(QCoreApplication::instance(),
                      [page, root, deviceId, mode, range, finish](std::optional<QString> folder) {
                          if (!folder || !page)
                              return finish(false);
                          // A path the picker returns that is not an existing directory is
                          // reported in a snack and ends the flow with false.
                          if (!QFileInfo(*folder).isDir()) {
                              SnackBar::show(page, QStringLiteral("پوشه انتخاب‌شده وجود ندارد"),
                                             kErrorRed);
                              return finish(false);
                          }
                          // The whole stem is sanitised, so a device id with other characters
                          // still yields a plain file name.
                          const QString stem = safeFileName(backupFileStem(deviceId, range, Clock::currentLocal()));
                          const QString path = uniqueBackupPath(*folder, stem);
                          ArchiveService::instance()
                              .backup(page, root, path, mode, range)
                              .then(QCoreApplication::instance(), [page, path, finish](ArchiveService::Result result) {
                                  // On success, a report shows the record and file counts, the
                                  // output size, and the full path, selectable and laid out left
                                  // to right.
                                  if (page && result && result->success) {
                                      auto *done = new ArchiveMessageDialog(
                                          page, QStringLiteral("پشتیبان‌گیری انجام شد"));
                                      done->setObjectName(QStringLiteral("backupDone"));
                                      done->addLine(counterLine(result->count(QStringLiteral("records")),
                                                                QStringLiteral(" رکورد ذخیره شد")));
                                      done->addLine(counterLine(result->count(QStringLiteral("files")),
                                                                QStringLiteral(" فایل ذخیره شد")));
                                      done->addLine(
                                          enToFaDecimal(QStringLiteral("حجم فایل: ")
                                                        + formatFileSize(result->count(QStringLiteral("outputSize")))));
                                      QLabel *where = done->addLine(path, QStringLiteral("font-size: 11px;"));
                                      where->setLayoutDirection(Qt::LeftToRight);
                                      where->setAlignment(Qt::AlignLeft);
                                      where->setTextInteractionFlags(Qt::TextSelectableByMouse);
                                      done->addButtons(QString(), QStringLiteral("بستن"));
                                      openForAnswer(done);
                                  } else if (page && result && !result->cancelled) {
                                      SnackBar::show(page,
                                                     QStringLiteral("خطا در پشتیبان‌گیری: ")
                                                         + result->error.value_or(QString()),
                                                     kErrorRed);
                                  }
                                  finish(true);
                              });
                      });
        });
    });
    return promise->future();
}

// Order: pick a .vlb file, confirm, run the import, report. A cancel at any point, a missing file
// or a gone page answers false; once the task answers, the result is true whatever the outcome.
QFuture<bool> showImport(QWidget *context, const QString &root)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    const auto finish = [promise](bool value) {
        promise->addResult(value);
        promise->finish();
    };
    QPointer<QWidget> page(context);
    FolderPicker::instance()
        .pickFile(context, QStringLiteral("انتخاب فایل پشتیبان"), QString(), {QStringLiteral("vlb")})
        .then(QCoreApplication::instance(), [page, root, finish](std::optional<QString> file) {
            // The picked path must name an existing regular file, not just any non-empty path.
            if (!file || file->isEmpty() || !page || !QFileInfo(*file).isFile())
                return finish(false);
            auto *confirm = new ArchiveMessageDialog(page, QStringLiteral("وارد کردن پشتیبان"));
            confirm->setObjectName(QStringLiteral("importConfirm"));
            confirm->addLine(QStringLiteral(
                "رکوردهای تکراری رد می‌شوند و فقط موارد جدید اضافه خواهند شد."));
            // Only the file name is shown, laid out left to right so Latin names read correctly in
            // the right-to-left dialog.
            QLabel *name = confirm->addLine(QFileInfo(*file).fileName(), QStringLiteral("font-size: 12px;"));
            name->setLayoutDirection(Qt::LeftToRight);
            name->setAlignment(Qt::AlignLeft);
            confirm->addButtons(QStringLiteral("انصراف"), QStringLiteral("شروع"));
            openForAnswer(confirm).then(
                QCoreApplication::instance(), [page, root, path = *file, finish](bool accepted) {
                    if (!accepted || !page)
                        return finish(false);
                    ArchiveService::instance()
                        .importBackup(page, root, path)
                        .then(QCoreApplication::instance(), [page, finish](ArchiveService::Result result) {
                            // The report lists the added counts per kind and the skipped
                            // duplicates.
                            if (page && result && result->success) {
                                auto *report = new ArchiveMessageDialog(page, QStringLiteral("گزارش ورود اطلاعات"));
                                report->setObjectName(QStringLiteral("importReport"));
                                report->addLine(enToFa(QStringLiteral("اسناد PDF افزوده شده: ")
                                                       + QString::number(result->count(QStringLiteral("addedPdfs")))));
                                report->addLine(enToFa(QStringLiteral("سندهای ویدیویی افزوده شده: ")
                                                       + QString::number(result->count(QStringLiteral("addedDocs")))));
                                report->addLine(
                                    enToFa(QStringLiteral("تحویل اسناد افزوده شده: ")
                                           + QString::number(result->count(QStringLiteral("addedDeliveries")))));
                                report->addLine(
                                    enToFa(QStringLiteral(
                                               "نامه‌های دفتر اندیکاتور افزوده شده: ")
                                           + QString::number(result->count(QStringLiteral("addedLetters")))));
                                report->addLine(enToFa(QStringLiteral("تکراری و رد شده: ")
                                                       + QString::number(result->count(QStringLiteral("skipped")))));
                                // The failure line, in red, appears only when at least one item
                                // failed.
                                if (result->count(QStringLiteral("failed")) > 0)
                                    report->addLine(enToFa(QStringLiteral("ناموفق: ")
                                                           + QString::number(result->count(QStringLiteral("failed")))),
                                                    QStringLiteral("color: #E53935;"));
                                // Restored all the same: the clerk learns that their bytes are not what was saved.
                                if (result->count(QStringLiteral("mismatchedFiles")) > 0)
                                    report->addLine(
                                        enToFa(
                                            QStringLiteral(
                                                "فایل‌های تحویل ناهمخوان با پشتیبان: ")
                                            + QString::number(result->count(QStringLiteral("mismatchedFiles")))),
                                        QStringLiteral("color: #E53935;"));
                                report->addButtons(QString(), QStringLiteral("بستن"));
                                openForAnswer(report);
                            } else if (page && result && !result->cancelled) {
                                // As in backup, a cancelled import shows nothing, and any other
                                // failure shows its error text in a snack.
                                SnackBar::show(
                                    page, QStringLiteral("خطا در ورود اطلاعات: ") + result->error.value_or(QString()),
                                    kErrorRed);
                            }
                            finish(true);
                        });
                });
        });
    return promise->future();
}

} // namespace ArchiveManagerDialogs

} // namespace velunor
