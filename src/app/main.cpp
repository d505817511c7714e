#include <QApplication>

#include "app/main_window_placeholder.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velunor"));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    velunor::Setupwidget window;
    window.resize(1000, 700);
    window.show();
    return app.exec();
}
