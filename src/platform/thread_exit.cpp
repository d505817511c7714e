#include "platform/thread_exit.h"

#if defined(__MINGW32__)
#include <cxxabi.h>
#include <pthread.h>

extern "C" void *__dso_handle;
#endif

namespace velunor::ThreadExit {

#if defined(__MINGW32__)
namespace {

void nothing(void *) { }

bool makeDestructorKeyFirst()
{
    // No thread key made yet (the first free one is 0) means the emulated TLS
    // has not made its key either.
    pthread_key_t probe;
    if (pthread_key_create(&probe, nullptr) != 0)
        return false;
    const bool noKeyYet = probe == 0;
    pthread_key_delete(probe);
    if (!noKeyYet)
        return false;
    // The C++ runtime makes its key for thread_local destructors at the first
    // registration: this one, which does nothing, takes key 0.
    return abi::__cxa_thread_atexit(nothing, nullptr, &__dso_handle) == 0;
}

} // namespace
#endif

bool orderCleanup()
{
#if defined(__MINGW32__)
    static const bool ordered = makeDestructorKeyFirst();
    return ordered;
#else
    return true;
#endif
}

} // namespace velunor::ThreadExit
