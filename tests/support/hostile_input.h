#pragma once

#include <functional>
#include <QByteArray>
#include <QThread>

namespace velunor::test {

// `depth` arrays, one inside the other: "[[[]]]" for 3.
inline QByteArray nestedArrays(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

// Runs `work` to its end on a thread whose stack is 1 MiB, the size of a Windows
// main thread, so a reader that recurses per nesting level crashes here as it
// would there. Check results on the calling thread afterwards.
inline void onSmallStack(const std::function<void()> &work)
{
    QThread *thread = QThread::create(work);
    thread->setStackSize(1024 * 1024);
    thread->start();
    thread->wait();
    delete thread;
}

} // namespace velunor::test
