#pragma once

#include <QFuture>
#include <QTest>

#include <type_traits>

namespace velunor::test {

// The result of a future, spinning the event loop meanwhile (dialogs and the
// database thread answer through it). A future that never ends stops the test
// program: a test cannot go on without its answer.
template<typename T>
T waitFor(QFuture<T> future, int timeoutMs = 60000)
{
    if (!QTest::qWaitFor([&future] { return future.isFinished(); }, timeoutMs))
        qFatal("no answer in time");
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

} // namespace velunor::test
