#include <QApplication>
#include <QStackedWidget>

#include "app/setup_widget.h"
#include "core/shared_preferences.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velunor"));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    velunor::SharedPreferencesManager prefs;
    QStackedWidget window;
    window.addWidget(new velunor::Setupwidget(prefs));
    window.resize(1000, 700);
    window.show();
    return app.exec();
}
