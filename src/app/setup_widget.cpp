#include "app/setup_widget.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "core/shared_preferences.h"

namespace velunor {

Setupwidget::Setupwidget(SharedPreferencesManager &prefs, QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
{
    // The window itself is transparent; the screen paints its own background.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    auto *logo = new QLabel(this);
    logo->setPixmap(QPixmap(QStringLiteral(":/logo/app_logo.png")).scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    layout->addWidget(logo, 0, Qt::AlignCenter);
    layout->addWidget(new QLabel(QStringLiteral("ولونور"), this), 0, Qt::AlignCenter);
    layout->addStretch();
}

} // namespace velunor
