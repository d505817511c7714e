#pragma once

#include "core/ui/page_placeholder.h"
#include "core/shared_preferences.h"

namespace velunor {

class DocumentsWidget : public PagePlaceholder {
    Q_OBJECT
public:
    explicit DocumentsWidget(SharedPreferencesManager &prefs, QWidget *parent = nullptr);

    void refresh();

private:
    SharedPreferencesManager &m_prefs;
};

} // namespace velunor
