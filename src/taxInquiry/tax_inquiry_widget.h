#pragma once

#include <array>
#include <functional>

#include <QHash>
#include <QWidget>

#include "taxInquiry/tax_inquiry_sheet.h"

class QLabel;
class QLineEdit;

namespace velunor {

// The property-area worksheet page: three blocks of 45 areas with carried-over
// values, their sums and totals and the grand total; a screenshot of the sheet
// to the Desktop; links to the outside services of the property-tax inquiry.
class TaxInquiryWidget : public QWidget {
    Q_OBJECT
public:
    explicit TaxInquiryWidget(QWidget *parent = nullptr);

    static constexpr qreal ScreenshotPixelRatio = 3;
    static constexpr int ScreenshotSnackMs = 2000;

    const TaxInquirySheet &sheet() const { return m_sheet; }
    QWidget *captureArea() const { return m_capture; }

    void _takeScreenshot();
    void _clearAll();

signals:
    // A screenshot has been written (its path) or has failed (nothing); for tests.
    void screenshotFinished(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _initializeControllers();
    void _calculateTotals();
    void _focusNext(const QString &block, int number);
    void _focusNextBlock(const QString &block);
    void focusKey(const QString &key);

    QWidget *_buildBlock(int blockIndex);
    QLineEdit *_buildTextField(const QString &key, int number, const QString &block);
    QWidget *_buildChip(const QString &label, std::function<void()> action);
    void showTehranLinks();

    TaxInquirySheet m_sheet;
    bool m_initialized = false;
    QWidget *m_capture = nullptr;
    QHash<QString, QLineEdit *> m_fields;
    std::array<QLabel *, TaxInquirySheet::BlockCount> m_sums{};
    std::array<QLabel *, TaxInquirySheet::BlockCount> m_totals{};
    QLabel *m_grandTotal = nullptr;
};

} // namespace velunor
