#pragma once

#include <optional>

#include <QColor>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/ui/modal_overlay_host.h"
#include "core_archive/month_summary.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velunor {

struct TaskResult;

namespace ArchiveManagerDialogs {

// The month deletion flow of the manager menu: pick a month that has records,
// tick the kinds, type the month back, then the deletion task runs behind its
// progress dialog and a snack bar tells what was freed. True once the task has
// run (whatever its outcome), false when the user stopped before it. A failure
// to open the index or to read the months reaches the caller.
QFuture<bool> showMonthDelete(QWidget *context, const QString &root);

// What the user types to confirm: "1403-05" for 140305 (Latin digits).
QString monthConfirmText(int monthKey);

// The snack bar after a successful deletion: its text and colour.
struct MonthDeleteReport {
    QString text;
    QColor colour;
};
MonthDeleteReport monthDeleteReport(const TaskResult &result);

} // namespace ArchiveManagerDialogs

// The months offered for deletion, newest first; one can be ticked.
class MonthPickerDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    MonthPickerDialog(QWidget *parent, const QList<int> &months);

    std::optional<int> selected() const { return m_selected; }
    void select(int monthKey);

private:
    QList<int> m_months;
    std::optional<int> m_selected;
    QButtonGroup *m_group;
    QPushButton *m_continue;
};

// The kinds of one month with their counts and sizes, and the typed confirmation.
class MonthDeleteConfirmDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    MonthDeleteConfirmDialog(QWidget *parent, int monthKey, const MonthSummary &summary);

    // The ticked kinds, always in the order pdf, video, delivery, letter.
    QStringList selectedKinds() const;
    QString expected() const { return m_expected; }
    bool canDelete() const;
    void setTicked(const QString &kind, bool ticked);

private:
    void refresh();

    int m_monthKey;
    MonthSummary m_summary;
    QString m_expected;
    QList<QPair<QString, QCheckBox *>> m_kinds;
    QLabel *m_selectedSize;
    QLineEdit *m_confirm;
    QPushButton *m_delete;
};

} // namespace velunor
