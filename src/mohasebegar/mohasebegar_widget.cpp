#include "mohasebegar/mohasebegar_widget.h"

namespace velunor {

MohasebegarWidget::MohasebegarWidget(QWidget *parent)
    : PagePlaceholder(QStringLiteral("محاسبه‌گر"), parent)
{
}

} // namespace velunor
