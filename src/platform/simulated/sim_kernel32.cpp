// Simulated kernel32: the memory and last-error calls the fingerprint driver makes.
#include "platform/native_signatures.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {
// Kept per thread, so a code set on one thread is never the one GetLastError returns on another.
thread_local std::uint32_t t_lastError = 0;
}

extern "C" {

__attribute__((visibility("default"))) void *LocalAlloc(std::uint32_t flags, std::size_t bytes)
{
    // A zero-byte request still gets one byte, so success always returns a pointer that LocalFree
    // can release.
    void *memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (!memory) {
        t_lastError = 8; // not enough memory
        return nullptr;
    }
    // Flag 0x40 asks for zeroed memory, and only the requested bytes are cleared.
    if (flags & 0x40)
        std::memset(memory, 0, bytes);
    return memory;
}

__attribute__((visibility("default"))) void *LocalFree(void *memory)
{
    std::free(memory);
    // Always returns null, because freeing cannot fail here.
    return nullptr;
}

__attribute__((visibility("default"))) std::uint32_t GetLastError() { return t_lastError; }

// The simulated scanner libraries also call this to report their failures.
__attribute__((visibility("default"))) void SetLastError(std::uint32_t code) { t_lastError = code; }

} // extern "C"

static_assert(std::is_same_v<decltype(&LocalAlloc), velunor::native::LocalAllocFn>);
static_assert(std::is_same_v<decltype(&LocalFree), velunor::native::LocalFreeFn>);
static_assert(std::is_same_v<decltype(&GetLastError), velunor::native::GetLastErrorFn>);
static_assert(std::is_same_v<decltype(&SetLastError), velunor::native::SetLastErrorFn>);
