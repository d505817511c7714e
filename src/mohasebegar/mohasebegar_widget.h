#pragma once

#include "core/ui/page_placeholder.h"

namespace velunor {

class MohasebegarWidget : public PagePlaceholder {
    Q_OBJECT
public:
    explicit MohasebegarWidget(QWidget *parent = nullptr);
};

} // namespace velunor
