#pragma once

#include <functional>
#include <optional>
#include <QDialog>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace velunor {

// An inclusive span of Jalali dates. A record lies in it when its month key
// lies between fromMonthKey() and toMonthKey() and its day key between
// fromDayKey() and toDayKey(); every date-filtered query applies both tests.
struct JalaliRange {
    int fromYear = 0;
    int fromMonth = 0;
    int fromDay = 0;
    int toYear = 0;
    int toMonth = 0;
    int toDay = 0;

    // Years are required (1300..1500); a bad month becomes 1 / 12, a bad day
    // 1 / the month's length. nullopt when the years fail or the ends are reversed.
    static std::optional<JalaliRange> build(std::optional<int> fromYear, std::optional<int> fromMonth,
                                            std::optional<int> fromDay, std::optional<int> toYear,
                                            std::optional<int> toMonth, std::optional<int> toDay);
    static int monthLength(int year, int month);
    // Presets on the Jalali date of the Clock.
    static JalaliRange today();
    static JalaliRange lastMonths(int months);
    static JalaliRange currentYear();

    bool isValid() const { return toDayKey() >= fromDayKey(); }
    // "1402/07/01 تا 1402/07/30" in Latin digits; one date when both ends are the same day.
    QString label() const;

    int fromMonthKey() const { return fromYear * 100 + fromMonth; }
    int toMonthKey() const { return toYear * 100 + toMonth; }
    int fromDayKey() const { return fromYear * 10000 + fromMonth * 100 + fromDay; }
    int toDayKey() const { return toYear * 10000 + toMonth * 100 + toDay; }
    bool contains(int monthKey, int dayKey) const
    {
        return monthKey >= fromMonthKey() && monthKey <= toMonthKey() && dayKey >= fromDayKey()
            && dayKey <= toDayKey();
    }

    friend bool operator==(const JalaliRange &, const JalaliRange &) = default;
};

using RangeCallback = std::function<void(std::optional<JalaliRange>)>;

namespace DateFilterText {
inline QString title() { return QStringLiteral("فیلتر بازه تاریخ"); }
inline QString invalidRange() { return QStringLiteral("تاریخ وارد شده معتبر نیست یا شروع بعد از پایان است"); }
} // namespace DateFilterText

// The range dialog. Its answer is selectedRange() once finished: the new range,
// or nothing to remove the filter ("حذف فیلتر", Escape, or the window closed).
class JalaliRangeDialog : public QDialog {
    Q_OBJECT

public:
    explicit JalaliRangeDialog(std::optional<JalaliRange> initial, QWidget *parent = nullptr);

    std::optional<JalaliRange> selectedRange() const { return m_selected; }
    QString errorText() const;

    void applyPreset(const JalaliRange &range);
    void submit();
    void reject() override; // a dismissal answers nothing

private:
    QWidget *row(const QString &heading, QLineEdit *&year, QLineEdit *&month, QLineEdit *&day,
                 const QString &prefix);
    QLineEdit *field(const QString &placeholder, int width, int maxLength, const QString &name);
    void fill(const std::optional<JalaliRange> &range);
    void setError(const QString &text);
    void finishWith(std::optional<JalaliRange> range);

    std::optional<JalaliRange> m_initial;
    std::optional<JalaliRange> m_selected;
    QLineEdit *m_fromYear = nullptr;
    QLineEdit *m_fromMonth = nullptr;
    QLineEdit *m_fromDay = nullptr;
    QLineEdit *m_toYear = nullptr;
    QLineEdit *m_toMonth = nullptr;
    QLineEdit *m_toDay = nullptr;
    QLabel *m_error = nullptr;
};

// Opens the range dialog over `parent` (window-modal, not blocking) and hands
// its answer to `done` once it closes. Returns the dialog, which deletes itself.
JalaliRangeDialog *showJalaliRangeDialog(QWidget *parent, std::optional<JalaliRange> current,
                                         RangeCallback done);

// The toolbar control of a date filter. It keeps no range of its own: the owner
// stores what onChanged hands it and calls setRange with it.
class DateRangeFilterButton : public QWidget {
    Q_OBJECT

public:
    DateRangeFilterButton(std::optional<JalaliRange> range, RangeCallback onChanged,
                          QWidget *parent = nullptr);

    void setRange(std::optional<JalaliRange> range);
    std::optional<JalaliRange> range() const { return m_range; }
    // The text the chip shows (Persian digits), empty without a range.
    QString chipText() const;

private:
    void rebuild();
    void openDialog();

    std::optional<JalaliRange> m_range;
    RangeCallback m_onChanged;
    QToolButton *m_iconButton = nullptr;
    QWidget *m_chip = nullptr;
    QPushButton *m_chipButton = nullptr;
    QToolButton *m_clearButton = nullptr;
};

} // namespace velunor
