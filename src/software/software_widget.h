#pragma once

#include "core/ui/page_placeholder.h"
#include "core/shared_preferences.h"

namespace velunor {

class SoftwareWidget : public PagePlaceholder {
    Q_OBJECT
public:
    explicit SoftwareWidget(SharedPreferencesManager &prefs, QWidget *parent = nullptr);

    void initializeAll();

private:
    SharedPreferencesManager &m_prefs;
};

} // namespace velunor
