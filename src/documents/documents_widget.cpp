#include "documents/documents_widget.h"

namespace velunor {

DocumentsWidget::DocumentsWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : PagePlaceholder(QStringLiteral("نمونه اسناد"), parent)
    , m_prefs(prefs)
{
}

void DocumentsWidget::refresh()
{
    record(QStringLiteral("refresh"));
}

} // namespace velunor
