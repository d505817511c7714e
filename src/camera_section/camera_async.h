#pragma once

#include <optional>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QFuture>

namespace velunor::camera {

// Waits for a future of the facility or the channel: its result, or nothing when
// it failed or was cancelled.
template<typename T>
QCoro::Task<std::optional<T>> outcome(QFuture<T> future)
{
    try {
        co_await QFuture<void>(future);
    } catch (...) {
        co_return std::nullopt;
    }
    if (future.isCanceled() || future.resultCount() < 1)
        co_return std::nullopt;
    co_return future.result();
}

// Waits for a future without a result: whether it completed.
inline QCoro::Task<bool> succeeded(QFuture<void> future)
{
    try {
        co_await future;
    } catch (...) {
        co_return false;
    }
    co_return !future.isCanceled();
}

} // namespace velunor::camera
