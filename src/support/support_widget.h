#pragma once

#include "core/ui/page_placeholder.h"
#include "core/shared_preferences.h"

namespace velunor {

class SupportWidget : public PagePlaceholder {
    Q_OBJECT
public:
    explicit SupportWidget(SharedPreferencesManager &prefs, QWidget *parent = nullptr);

    void _loadTickets();

private:
    SharedPreferencesManager &m_prefs;
};

} // namespace velunor
