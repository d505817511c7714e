#pragma once

#include <optional>

#include <QWidget>

#include "core/ui/modal_overlay_host.h"
#include "core_archive/archive_date_filter.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace velunor {

// The range dialog, a card over the dimmed window. Its answer is selectedRange() once
// finished: the new range, or nothing to remove the filter ("حذف فیلتر", Escape, or a
// click outside the card).
class JalaliRangeDialog : public ModalOverlayHost {
    Q_OBJECT

public:
    explicit JalaliRangeDialog(std::optional<JalaliRange> initial, QWidget *parent = nullptr);

    std::optional<JalaliRange> selectedRange() const { return m_selected; }
    QString errorText() const;

    void applyPreset(const JalaliRange &range);
    void submit();
    void reject() override; // a dismissal answers nothing

private:
    QWidget *row(const QString &heading, QLineEdit *&year, QLineEdit *&month, QLineEdit *&day, const QString &prefix);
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
JalaliRangeDialog *showJalaliRangeDialog(QWidget *parent, std::optional<JalaliRange> current, RangeCallback done);

// The toolbar control of a date filter. It keeps no range of its own: the owner
// stores what onChanged hands it and calls setRange with it.
class DateRangeFilterButton : public QWidget {
    Q_OBJECT

public:
    DateRangeFilterButton(std::optional<JalaliRange> range, RangeCallback onChanged, QWidget *parent = nullptr);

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
