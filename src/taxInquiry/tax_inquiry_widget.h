#pragma once

#include "core/ui/page_placeholder.h"

namespace velunor {

class TaxInquiryWidget : public PagePlaceholder {
    Q_OBJECT
public:
    explicit TaxInquiryWidget(QWidget *parent = nullptr);
};

} // namespace velunor
