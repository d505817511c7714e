#include "taxInquiry/tax_inquiry_widget.h"

namespace velunor {

TaxInquiryWidget::TaxInquiryWidget(QWidget *parent)
    : PagePlaceholder(QStringLiteral("استعلام مالیاتی"), parent)
{
}

} // namespace velunor
