#pragma once

namespace velunor {

// The order of the clean-up a thread runs when it ends.
namespace ThreadExit {

// Makes every thread's `thread_local` destructors run while the thread's storage
// for them is still there. With the mingw-w64 runtime (GCC's emulated TLS on
// winpthreads) both the destructors and the freeing of that storage are
// thread-key destructors, run in the order the keys were made; the storage's key
// is made at the first `thread_local` use in the process, the destructors' key
// at the first `thread_local` with a destructor, so without this call the
// storage is freed first and the destructors (Qt Core has several) read freed
// memory: an access violation at a thread's end, or a process that never exits.
// Call it first in main (the test programs call it before main), before any
// `thread_local` is used. Answers whether the order is now known to be right
// (true on other systems, where the C++ runtime already keeps it).
bool orderCleanup();

} // namespace ThreadExit

} // namespace velunor
