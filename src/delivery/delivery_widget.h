#pragma once

#include <functional>

#include "core/shared_preferences.h"
#include "core/ui/page_placeholder.h"

namespace velunor {

class DeliveryWidget : public PagePlaceholder {
    Q_OBJECT
public:
    DeliveryWidget(SharedPreferencesManager &prefs, std::function<void()> changeArchivePath,
                   std::function<void()> openArchiveFolder, QWidget *parent = nullptr);

    void initAndLoad();
    void onPageOpened();

private:
    SharedPreferencesManager &m_prefs;
    std::function<void()> m_changeArchivePath;
    std::function<void()> m_openArchiveFolder;
};

} // namespace velunor
