#pragma once

#include "core/page_placeholder.h"

namespace velunor {

class TaxInquiryWidget : public PagePlaceholder {
    Q_OBJECT
public:
    explicit TaxInquiryWidget(QWidget *parent = nullptr);
};

} // namespace velunor
