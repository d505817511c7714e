/*
 * Shows a modal Jalali calendar: a banner with the chosen date, step buttons for month and year, a
 * seven-column month grid, and today, cancel and OK buttons. The dialog keeps the month on show
 * (m_year, m_month) apart from the chosen date (m_selected). The step buttons change only the
 * former and a day click only the latter, and each then calls refresh(), which rewrites both
 * labels and rebuilds the whole grid. The result is set only by the today and OK buttons, just
 * before accept(), and showJalaliDatePicker runs the dialog and returns it.
 */
#include "core/ui/jalali_date_picker.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/barrier_dialog.h"

namespace velunor {

namespace {

constexpr int kFirstYear = JalaliDate::MinYear;
constexpr int kLastYear = JalaliDate::MaxYear;
constexpr int kContentWidth = 320;
constexpr int kPadding = 16;
// Seven equal cells fill the padded width: (320 - 2 × 16) / 7 = 41 after integer division. The
// same size is used for the weekday heads and the blanks.
constexpr int kCell = (kContentWidth - 2 * kPadding) / 7;

// A month or year step button. Its chevrons are painted here, so that they point
// the same way in a right-to-left layout (the style would mirror an icon).
class NavButton : public QToolButton {
public:
    NavButton(bool pointsRight, bool doubled, QWidget *parent)
        : QToolButton(parent)
        , m_pointsRight(pointsRight)
        , m_doubled(doubled)
    {
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
    }

    bool pointsRight() const { return m_pointsRight; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QToolButton::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor::fromRgba(AppTheme::OnSurfaceVariant), 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        const QPointF c = QRectF(rect()).center();
        // Each chevron is a 5 wide, 10 tall V whose tip lies on the side dir points to. A single
        // right-pointing one runs from 2.5 left of the centre to its tip 2.5 right of it.
        const qreal dir = m_pointsRight ? 1 : -1;
        auto chevron = [&](qreal dx) {
            QPainterPath path;
            path.moveTo(c.x() + dx - 2.5 * dir, c.y() - 5);
            path.lineTo(c.x() + dx + 2.5 * dir, c.y());
            path.lineTo(c.x() + dx - 2.5 * dir, c.y() + 5);
            p.drawPath(path);
        };
        if (m_doubled) {
            // The two chevrons are offset by 5, their own width, so the first one's tip meets the
            // second one's open side.
            chevron(-2.5);
            chevron(2.5);
        } else {
            chevron(0);
        }
    }

private:
    bool m_pointsRight;
    bool m_doubled;
};

class DayCell : public QAbstractButton {
public:
    DayCell(int day, bool selected, bool today, QWidget *parent)
        : QAbstractButton(parent)
        , m_selected(selected)
        , m_today(today)
    {
        setObjectName(QStringLiteral("day%1").arg(day));
        setText(enToFa(QString::number(day)));
        setProperty("selected", selected);
        setProperty("today", today);
        setFixedSize(kCell, kCell);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // Bold marks the selected day and today alike; the painting tells them apart.
        setFont(AppTheme::font(AppTheme::IranSans, 13, selected || today ? QFont::Bold : QFont::Normal));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Each shape is inset by 2 on every side, so neighbouring cells' shapes leave a gap.
        const QRectF shape = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(AppTheme::Primary));
            p.drawRoundedRect(shape, 20, 20);
        } else {
            // A selected cell shows only its fill; otherwise the hover tint and today's outline
            // can both appear.
            if (underMouse()) {
                p.setPen(Qt::NoPen);
                p.setBrush(AppTheme::withAlpha(AppTheme::Primary, 20));
                p.drawRoundedRect(shape, 20, 20);
            }
            if (m_today) {
                p.setPen(QPen(QColor::fromRgba(AppTheme::Primary), 1.4));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(shape, 20, 20);
            }
        }
        p.setPen(m_selected ? QColor(Qt::white) : QColor(0, 0, 0, 222));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_selected;
    bool m_today;
};

class JalaliDatePickerDialog : public BarrierDialog {
public:
    JalaliDatePickerDialog(QWidget *parent, const JalaliDate &initial)
        : BarrierDialog(parent, 14)
        , m_year(initial.year)
        , m_month(initial.month)
        , m_selected(initial)
        , m_today(JalaliDate::today())
    {
        setObjectName(QStringLiteral("jalaliDatePicker"));
        // The layouts below follow this direction, so the first widget added to a row, and grid
        // column 0, sit at the right end.
        setLayoutDirection(Qt::RightToLeft);
        panel()->setFixedWidth(kContentWidth);
        auto *column = new QVBoxLayout(panel());
        column->setContentsMargins(kPadding, kPadding, kPadding, 8);
        column->setSpacing(0);

        m_banner = new QLabel(panel());
        m_banner->setObjectName(QStringLiteral("banner"));
        m_banner->setFont(AppTheme::font(AppTheme::IranSans, 16, QFont::Bold));
        m_banner->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; padding: 10px 12px; }")
                .arg(QColor::fromRgba(AppTheme::Primary).name(), QStringLiteral("rgba(57,118,223,20)")));
        column->addWidget(m_banner);
        column->addSpacing(10);

        auto *nav = new QHBoxLayout;
        nav->setSpacing(0);
        // Right to left: previous year, previous month, title, next month, next year.
        nav->addWidget(
            navButton(QStringLiteral("prevYear"), QStringLiteral("سال قبل"), true, true, [this] { shiftYear(-1); }));
        nav->addWidget(
            navButton(QStringLiteral("prevMonth"), QStringLiteral("ماه قبل"), true, false, [this] { shiftMonth(-1); }));
        m_title = new QLabel(panel());
        m_title->setObjectName(QStringLiteral("monthTitle"));
        m_title->setAlignment(Qt::AlignCenter);
        m_title->setFont(AppTheme::font(AppTheme::IranSans, 14, QFont::Bold));
        nav->addWidget(m_title, 1);
        nav->addWidget(
            navButton(QStringLiteral("nextMonth"), QStringLiteral("ماه بعد"), false, false, [this] { shiftMonth(1); }));
        nav->addWidget(
            navButton(QStringLiteral("nextYear"), QStringLiteral("سال بعد"), false, true, [this] { shiftYear(1); }));
        column->addLayout(nav);
        column->addSpacing(6);

        m_gridHost = new QWidget(panel());
        m_gridHost->setObjectName(QStringLiteral("monthGrid"));
        m_grid = new QGridLayout(m_gridHost);
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setSpacing(0);
        column->addWidget(m_gridHost);
        column->addSpacing(8);

        auto *actions = new QHBoxLayout;
        actions->addStretch(1);
        auto *today = actionButton(QStringLiteral("todayButton"), QStringLiteral("امروز"), QStringLiteral("text"));
        // Returns today directly, without moving the selection or the month on show.
        connect(today, &QPushButton::clicked, this, [this] {
            m_result = JalaliDate::today();
            accept();
        });
        auto *cancel = actionButton(QStringLiteral("cancelButton"), QStringLiteral("انصراف"), QStringLiteral("text"));
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        auto *ok = actionButton(QStringLiteral("okButton"), QStringLiteral("تأیید"), QStringLiteral("filled"));
        // Returns the last clicked day, or the initial date if no day was clicked, whatever month
        // is on show.
        connect(ok, &QPushButton::clicked, this, [this] {
            m_result = m_selected;
            accept();
        });
        actions->addWidget(today);
        actions->addWidget(cancel);
        actions->addWidget(ok);
        column->addLayout(actions);

        refresh();
    }

    std::optional<JalaliDate> result() const { return m_result; }

private:
    QToolButton *navButton(const QString &name, const QString &tip, bool pointsRight, bool doubled,
                           std::function<void()> action)
    {
        auto *b = new NavButton(pointsRight, doubled, panel());
        b->setObjectName(name);
        b->setToolTip(tip);
        connect(b, &QToolButton::clicked, this, std::move(action));
        return b;
    }

    void shiftYear(int step)
    {
        const int year = m_year + step;
        // A step that leaves the year range is ignored. The month stays as it is, and the
        // selection does not move.
        if (year < kFirstYear || year > kLastYear)
            return;
        m_year = year;
        refresh();
    }

    void shiftMonth(int step)
    {
        int year = m_year;
        int month = m_month + step;
        // Callers step by one, so one wrap is enough: month 1 minus one becomes month 12 of the
        // year before.
        if (month < 1) {
            month = 12;
            --year;
        } else if (month > 12) {
            month = 1;
            ++year;
        }
        // Checked after the wrap, so stepping back from month 1 of the first year is refused.
        if (year < kFirstYear || year > kLastYear)
            return;
        m_year = year;
        m_month = month;
        refresh();
    }

    void refresh()
    {
        m_banner->setText(enToFa(QStringLiteral("%1 %2 %3")
                                     .arg(m_selected.day)
                                     .arg(JalaliDate::monthName(m_selected.month))
                                     .arg(m_selected.year)));
        m_title->setText(enToFa(JalaliDate::monthName(m_month) + QLatin1Char(' ') + QString::number(m_year)));

        // A clicked cell is still emitting when the grid is rebuilt: detach, delete later.
        while (QLayoutItem *item = m_grid->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->setParent(nullptr);
                w->deleteLater();
            }
            // Frees only the layout item; the widget is left to deleteLater.
            delete item;
        }
        // Column 0 starts the week on the same day that weekdayFromSaturday counts from, and in
        // this right to left grid it is the rightmost column.
        static const char16_t *heads[] = {u"ش", u"ی", u"د", u"س", u"چ", u"پ", u"ج"};
        for (int column = 0; column < 7; ++column) {
            auto *head = new QLabel(QString::fromUtf16(heads[column]), m_gridHost);
            head->setObjectName(QStringLiteral("weekdayHead"));
            head->setAlignment(Qt::AlignCenter);
            head->setFixedSize(kCell, kCell);
            head->setFont(AppTheme::font(AppTheme::IranSans, 12));
            head->setStyleSheet(QStringLiteral("color: #757575;"));
            m_grid->addWidget(head, 0, column);
        }
        // Row 1 opens with one empty cell for each day from the week's start to day 1, so day 1
        // falls in its weekday's column.
        const int blanks = JalaliDate{m_year, m_month, 1}.weekdayFromSaturday();
        for (int i = 0; i < blanks; ++i) {
            auto *blank = new QWidget(m_gridHost);
            blank->setObjectName(QStringLiteral("blank"));
            blank->setFixedSize(kCell, kCell);
            m_grid->addWidget(blank, 1, i);
        }
        // Day numbers are compared only within the same month and year, so day 5 of another month
        // is not marked.
        const bool selectedMonth = m_selected.year == m_year && m_selected.month == m_month;
        const bool todayMonth = m_today.year == m_year && m_today.month == m_month;
        const int length = JalaliDate::monthLength(m_year, m_month);
        for (int day = 1; day <= length; ++day) {
            // Example with 3 blanks: day 1 has index 3, so it goes to row 1, column 3. Day 5 has
            // index 7, so it goes to row 2, column 0. Row 0 is kept for the weekday heads.
            const int index = blanks + day - 1;
            const bool selected = selectedMonth && m_selected.day == day;
            const bool today = todayMonth && m_today.day == day;
            auto *cell = new DayCell(day, selected, today, m_gridHost);
            // A click only moves the selection into the shown month and rebuilds the grid; the
            // dialog stays open until OK.
            connect(cell, &QAbstractButton::clicked, this, [this, day] {
                m_selected = JalaliDate{m_year, m_month, day};
                refresh();
            });
            m_grid->addWidget(cell, 1 + index / 7, index % 7);
        }
    }

    int m_year;
    int m_month;
    JalaliDate m_selected;
    JalaliDate m_today;
    std::optional<JalaliDate> m_result;
    QLabel *m_banner = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_gridHost = nullptr;
    QGridLayout *m_grid = nullptr;
};

} // namespace

std::optional<JalaliDate> showJalaliDatePicker(QWidget *parent, const JalaliDate &initial)
{
    JalaliDatePickerDialog dialog(parent, initial);
    // Cancel, or any other close, gives no date. After accept, the date set by the today or OK
    // button is returned.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.result();
}

} // namespace velunor
