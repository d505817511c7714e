/*
 * Declares the notarial fee calculator page, which keeps its inputs in one MohasebegarState and
 * builds each section with a private builder method. Each builder keeps pointers to the widgets it
 * makes in the arrays and fields below, and redraw and _calculate later reach them through those
 * pointers. onTap is the common path for a tap: it stores the value, redraws the page, then
 * recomputes. The result rows are indexed by ResultRow, so ResultRowCount sets the size of
 * m_results.
 */
#pragma once

#include <array>
#include <functional>

#include <QPointer>
#include <QWidget>

#include "mohasebegar/mohasebegar_state.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QPropertyAnimation;
class QVBoxLayout;

namespace velunor {

// The notarial fee calculator page: the inputs at the right, the results, the
// extras and the total at the left; every change recomputes at once. The page
// keeps its inputs for as long as it lives.
class MohasebegarWidget : public QWidget {
    Q_OBJECT
public:
    explicit MohasebegarWidget(QWidget *parent = nullptr);

    const MohasebegarState &state() const { return m_state; }

    // The colours are ARGB values with a fully opaque alpha byte (0xFF).
    static constexpr QRgb Accent = 0xFF3975DD;
    static constexpr QRgb Orange = 0xFFE07B00;
    static constexpr int FadeMs = 600;
    static constexpr int DimMs = 200;
    // The opacity given to a row that setDimmed marks as dimmed.
    static constexpr qreal DimmedOpacity = 0.45;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // ResultRowCount stays last because it is used as the number of result rows, not as a row.
    enum ResultRow { Registration, Registration2, Writing, Tax, ValueAdded, Electronic, ResultRowCount };

    void _calculate();
    void redraw();
    // A tap stores its value, redraws, then recomputes.
    void onTap(QAbstractButton *button, std::function<void()> store);

    QWidget *_buildCard(const QString &title, QWidget *content);
    QWidget *_buildTarifeSection();
    QPushButton *_buildTarifeChip(const QString &label, bool year1405);
    QWidget *_buildDocTypeSection();
    QWidget *_buildInputSection();
    QLineEdit *_buildTextField(QVBoxLayout *into, const QString &name, const QString &label, int icon,
                               const QString &hint);
    QPushButton *_buildPercentChip(const QString &label, bool halfPercent);
    QWidget *_buildResultSection();
    QWidget *_buildResultRow(ResultRow row, const QString &label);
    QWidget *_buildExtrasSection();
    // The row keeps `count` as a pointer, so the int it points to must outlive the page.
    QWidget *_buildCounterRow(const QString &name, const QString &label, int *count);
    QPushButton *_counterBtn(const QString &name, const QString &text);
    // `flag` is kept as a pointer like `count` above, so the bool must outlive the page.
    QWidget *_buildCheckableRow(const QString &name, const QString &label, bool *flag, bool showAmount);
    QWidget *_buildTotal();

    // Returns a pointer to the flag behind a result row's tick.
    bool *resultFlag(ResultRow row);
    double resultValue(ResultRow row) const;
    void setDimmed(QWidget *row, bool dimmed);

    MohasebegarState m_state;
    bool m_shown = false;
    QWidget *m_content = nullptr;
    // The QPointer becomes null once the animation object is deleted, so the page can test whether
    // a fade is still alive.
    QPointer<QPropertyAnimation> m_fadeAnim;

    std::array<QPushButton *, 2> m_tariffChips{};
    // There is one tile per document type, sized by the state's DocumentTypeCount.
    std::array<QPushButton *, MohasebegarState::DocumentTypeCount> m_docTiles{};
    QLineEdit *m_amountField = nullptr;
    QLineEdit *m_registrationBaseField = nullptr;
    QLineEdit *m_otherField = nullptr;
    QWidget *m_otherFieldRow = nullptr;
    QWidget *m_percentRow = nullptr;
    std::array<QPushButton *, 2> m_percentChips{};

    struct ResultWidgets {
        QWidget *row = nullptr;
        QCheckBox *tick = nullptr;
        QLabel *amount = nullptr;
    };
    std::array<ResultWidgets, ResultRowCount> m_results{};

    struct CounterWidgets {
        // This points at the counter's int and is filled in by _buildCounterRow.
        int *count = nullptr;
        double fee = 0;
        QLabel *charge = nullptr;
        QLabel *value = nullptr;
    };
    std::array<CounterWidgets, 2> m_counters{};

    struct CheckableWidgets {
        // This points at the row's bool and is filled in by _buildCheckableRow.
        bool *flag = nullptr;
        QWidget *row = nullptr;
        QCheckBox *tick = nullptr;
        QLabel *amount = nullptr;
    };
    std::array<CheckableWidgets, 2> m_checkables{};

    QLabel *m_total = nullptr;
};

} // namespace velunor
