// Linked into every test program of the Windows build. Wine hands no QT_*
// variable to Windows programs, so the tests choose the offscreen platform
// themselves before their application object reads it; "-platform NAME" on the
// command line still wins. The thread-exit order is set here too, before main,
// as the programs do first in theirs; a test program where it cannot be set
// stops at once rather than fail at some thread's end.
#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include "platform/thread_exit.h"

namespace {

const bool threadExitOrdered = [] {
    if (!velunor::ThreadExit::orderCleanup()) {
        std::fputs("the thread-exit clean-up order could not be set\n", stderr);
        std::abort();
    }
    return true;
}();

const bool offscreenByDefault = [] {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    return true;
}();

} // namespace
