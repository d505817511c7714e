/*
 * Implements a modal hour-and-minute picker on a barrier dialog. Each of its two boxes has a
 * TimePartFormatter that turns Persian and Arabic-Indic digits into Latin ones, caps the value,
 * and reports when a part is complete; a complete hour moves focus to the minute box. On submit
 * the dialog pads each box to two digits and checks both before it accepts, while the now button
 * accepts the current local time as it is. showTimeInputPicker runs the dialog with exec and
 * returns the chosen time, or nothing when the dialog is rejected.
 */
#include "core/ui/time_picker.h"

#include <functional>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/ui/app_theme.h"
#include "core/ui/barrier_dialog.h"
#include "core/ui/input_formatters.h"

namespace velunor {

namespace {

const QString kIncomplete = QStringLiteral("ساعت و دقیقه را کامل وارد کنید");
const QString kOutOfRange = QStringLiteral("ساعت باید بین ۰۰:۰۰ تا ۲۳:۵۹ باشد");

// Pads to two digits with leading zeros: 7 gives "07" and 12 stays "12".
QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Persian and Arabic-Indic digits to Latin; everything else as it is.
QString toEnDigits(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // The code point's offset from the start of its digit block is the digit's value, so
        // U+06F5 becomes '5'.
        if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(char16_t(u'0' + (u - 0x06F0)));
        else if (u >= 0x0660 && u <= 0x0669)
            c = QChar(char16_t(u'0' + (u - 0x0660)));
    }
    return out;
}

// One box of the picker: at most two digits, never above `max`; a first digit that
// cannot start a two-digit value, or a separator, completes the part with a zero.
class TimePartFormatter : public TextEditFilter {
public:
    TimePartFormatter(int max, QObject *context, std::function<void()> onComplete)
        : m_max(max)
        , m_context(context)
        , m_onComplete(std::move(onComplete))
    {
    }

    // Returning oldValue rejects the whole edit; any other return becomes the box's new text with
    // the caret at the end.
    EditValue formatEditUpdate(const EditValue &oldValue, const EditValue &newValue) const override
    {
        const QString converted = toEnDigits(newValue.text);
        const bool separator = converted.contains(QLatin1Char(':')) || converted.contains(QLatin1Char('.'))
            || converted.contains(QLatin1Char('/'));
        QString digits;
        for (const QChar c : converted) {
            if (c >= u'0' && c <= u'9')
                digits.append(c);
        }
        // A third digit rejects the edit rather than truncating it, so the box keeps its previous
        // text.
        if (digits.size() > 2)
            return oldValue;
        bool complete = separator && !digits.isEmpty();
        // A first digit above max/10 cannot start a two-digit value. For hours (23 → 2) typing 3
        // gives "03" and completes, while 2 waits for a second digit; for minutes (59 → 5) typing
        // 6 gives "06".
        if (digits.size() == 1 && digits.toInt() > m_max / 10) {
            digits.prepend(QLatin1Char('0'));
            complete = true;
        }
        // Two digits always complete the part unless they exceed the cap: "24" in the hour box is
        // refused.
        if (digits.size() == 2) {
            if (digits.toInt() > m_max)
                return oldValue;
            complete = true;
        }
        // A separator is never kept because only digits are collected; "1:" in the hour box
        // becomes "01" and is already marked complete.
        if (separator && digits.size() == 1)
            digits.prepend(QLatin1Char('0'));
        // The callback is posted with a zero timer, so it runs after this edit has been applied.
        // It is skipped when the text would not change, and also once the context object has gone.
        if (complete && m_onComplete && m_context && digits != oldValue.text)
            QTimer::singleShot(0, m_context, m_onComplete);
        return EditValue::caretAtEnd(digits);
    }

private:
    int m_max;
    QPointer<QObject> m_context;
    std::function<void()> m_onComplete;
};

class TimeInputDialog : public BarrierDialog {
public:
    TimeInputDialog(QWidget *parent, const QTime &initial, const QString &title)
        : BarrierDialog(parent, 14)
    {
        setObjectName(QStringLiteral("timeInputPicker"));
        setLayoutDirection(Qt::RightToLeft);
        // The panel is 260 pixels of content plus 48 for the 24-pixel left and right margins set
        // just below.
        panel()->setFixedWidth(260 + 48);
        auto *column = new QVBoxLayout(panel());
        column->setContentsMargins(24, 20, 24, 12);
        column->setSpacing(0);

        auto *heading = new QLabel(title, panel());
        heading->setObjectName(QStringLiteral("title"));
        heading->setFont(AppTheme::font(AppTheme::IranSans, 17));
        column->addWidget(heading);
        column->addSpacing(6);

        // The boxes start from the initial time as two-digit text, for example 9:05 as "09" and
        // "05".
        m_hour = box(QStringLiteral("hourBox"), two(initial.hour()));
        m_minute = box(QStringLiteral("minuteBox"), two(initial.minute()));
        // The hour stands left of the minute, as a time is written, whatever the page direction.
        auto *rowHost = new QWidget(panel());
        rowHost->setLayoutDirection(Qt::LeftToRight);
        auto *row = new QHBoxLayout(rowHost);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addLayout(labelled(QStringLiteral("ساعت"), m_hour));
        auto *colon = new QLabel(QStringLiteral(":"), rowHost);
        colon->setFont(AppTheme::font(AppTheme::Vazir, 26, QFont::Bold));
        colon->setContentsMargins(10, 0, 10, 0);
        row->addWidget(colon, 0, Qt::AlignBottom);
        row->addLayout(labelled(QStringLiteral("دقیقه"), m_minute));
        row->addStretch(1);
        column->addWidget(rowHost);

        m_error = new QLabel(panel());
        m_error->setObjectName(QStringLiteral("errorText"));
        m_error->setFont(AppTheme::font(AppTheme::IranSans, 12));
        m_error->setStyleSheet(QStringLiteral("color: red;"));
        m_error->setVisible(false);
        column->addSpacing(12);
        column->addWidget(m_error);
        column->addSpacing(8);

        // Only the hour filter has a completion callback. Completing the minute leaves focus where
        // it is.
        installEditFilter(m_hour, std::make_shared<TimePartFormatter>(23, this, [this] { goToMinute(); }));
        installEditFilter(m_minute, std::make_shared<TimePartFormatter>(59, this, nullptr));
        // For both boxes, the dialog filters their key and focus events, any edit clears the
        // error, and Enter submits.
        for (QLineEdit *edit : {m_hour, m_minute}) {
            edit->installEventFilter(this);
            connect(edit, &QLineEdit::textChanged, this, [this] { setError({}); });
            connect(edit, &QLineEdit::returnPressed, this, [this] { submit(); });
        }

        auto *actions = new QHBoxLayout;
        actions->addStretch(1);
        auto *now = actionButton(QStringLiteral("nowButton"), QStringLiteral("الان"), QStringLiteral("text"));
        // The now button takes the clock's local time without its seconds and accepts it without
        // the boxes' checks.
        connect(now, &QPushButton::clicked, this, [this] {
            const QTime t = Clock::currentLocal().time();
            m_result = QTime(t.hour(), t.minute());
            accept();
        });
        auto *cancel = actionButton(QStringLiteral("cancelButton"), QStringLiteral("انصراف"), QStringLiteral("text"));
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        auto *ok = actionButton(QStringLiteral("okButton"), QStringLiteral("تأیید"), QStringLiteral("filled"));
        connect(ok, &QPushButton::clicked, this, [this] { submit(); });
        actions->addWidget(now);
        actions->addWidget(cancel);
        actions->addWidget(ok);
        column->addLayout(actions);
    }

    // Empty unless the dialog was accepted through the now button or a valid submit. This hides
    // QDialog::result.
    std::optional<QTime> result() const { return m_result; }

protected:
    // Focus and selection come after the base show, so the first keystroke replaces the whole
    // hour.
    void showEvent(QShowEvent *event) override
    {
        BarrierDialog::showEvent(event);
        m_hour->setFocus(Qt::OtherFocusReason);
        m_hour->selectAll();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_minute && event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Backspace in an empty minute box goes back to the end of the hour. Auto-repeat is
            // ignored, so holding the key does not jump boxes, and returning true consumes the
            // key.
            if (key->key() == Qt::Key_Backspace && !key->isAutoRepeat() && m_minute->text().isEmpty()) {
                m_hour->setFocus(Qt::OtherFocusReason);
                m_hour->deselect();
                m_hour->setCursorPosition(int(m_hour->text().size()));
                return true;
            }
        }
        // Leaving a box pads a single digit, so "5" reads "05" once focus moves on.
        if (event->type() == QEvent::FocusOut && (watched == m_hour || watched == m_minute))
            pad(static_cast<QLineEdit *>(watched));
        return BarrierDialog::eventFilter(watched, event);
    }

private:
    QLineEdit *box(const QString &name, const QString &text)
    {
        auto *edit = new QLineEdit(text, panel());
        edit->setObjectName(name);
        edit->setFixedWidth(86);
        edit->setAlignment(Qt::AlignCenter);
        edit->setFont(AppTheme::font(AppTheme::IranSans, 22, QFont::Bold));
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
        edit->setStyleSheet(QStringLiteral("QLineEdit { border-radius: 10px; padding: 14px 8px; }"));
        return edit;
    }

    QVBoxLayout *labelled(const QString &label, QLineEdit *edit)
    {
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        auto *caption = new QLabel(label, edit->parentWidget());
        caption->setAlignment(Qt::AlignCenter);
        caption->setFont(AppTheme::font(AppTheme::IranSans, 13));
        caption->setStyleSheet(QStringLiteral("color: #5E6A82;"));
        column->addWidget(caption);
        column->addWidget(edit);
        return column;
    }

    void goToMinute()
    {
        // The callback arrives through a timer, so a hidden dialog may receive it; the dialog then
        // moves no focus.
        if (!isVisible())
            return;
        m_minute->setFocus(Qt::OtherFocusReason);
        m_minute->selectAll();
    }

    static void pad(QLineEdit *edit)
    {
        // Only one-character text is padded, using setTextWithoutFilter; empty and two-digit text
        // stay as they are.
        if (edit->text().size() == 1)
            setTextWithoutFilter(edit, QLatin1Char('0') + edit->text());
    }

    void setError(const QString &text)
    {
        m_error->setText(text);
        m_error->setVisible(!text.isEmpty());
    }

    void submit()
    {
        // Padding first lets a lone "7" count as "07", so only an empty box reaches the incomplete
        // error.
        pad(m_hour);
        pad(m_minute);
        bool hourOk = false;
        bool minuteOk = false;
        const int hour = m_hour->text().toInt(&hourOk);
        const int minute = m_minute->text().toInt(&minuteOk);
        // An empty box fails toInt and shows kIncomplete.
        if (!hourOk || !minuteOk || m_hour->text().size() != 2 || m_minute->text().size() != 2) {
            setError(kIncomplete);
            return;
        }
        // For example, 24 hours or 60 minutes stops here with kOutOfRange.
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
            setError(kOutOfRange);
            return;
        }
        // The accepted time always has zero seconds.
        m_result = QTime(hour, minute);
        accept();
    }

    QLineEdit *m_hour = nullptr;
    QLineEdit *m_minute = nullptr;
    QLabel *m_error = nullptr;
    std::optional<QTime> m_result;
};

} // namespace

// The dialog lives on the stack, and exec blocks until it is accepted or rejected.
std::optional<QTime> showTimeInputPicker(QWidget *parent, const QTime &initial, const QString &title)
{
    TimeInputDialog dialog(parent, initial, title);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // This is TimeInputDialog::result, the optional time, not QDialog's int result code.
    return dialog.result();
}

} // namespace velunor
