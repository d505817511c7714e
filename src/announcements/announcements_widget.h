#pragma once

#include "core/ui/page_placeholder.h"
#include "core/shared_preferences.h"

namespace velunor {

class AnnouncementsWidget : public PagePlaceholder {
    Q_OBJECT
public:
    explicit AnnouncementsWidget(SharedPreferencesManager &prefs, QWidget *parent = nullptr);

    void refresh();

private:
    SharedPreferencesManager &m_prefs;
};

} // namespace velunor
