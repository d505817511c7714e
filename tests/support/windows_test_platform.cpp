// Linked into every test program of the Windows build. Wine hands no QT_*
// variable to Windows programs, so the tests choose the offscreen platform
// themselves before their application object reads it; "-platform NAME" on the
// command line still wins.
#include <QByteArray>
#include <QtGlobal>

namespace {

const bool offscreenByDefault = [] {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    return true;
}();

} // namespace
