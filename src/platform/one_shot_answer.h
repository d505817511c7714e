#pragma once

#include <memory>

#include <QFuture>
#include <QPromise>

namespace velunor {

// A future that takes the first answer given to it and ignores later ones: a
// dialog answers on "finished" and again when it is destroyed, and only the first counts.
template<typename T>
class OneShotAnswer {
public:
    OneShotAnswer()
        : m_promise(std::make_shared<QPromise<T>>())
    {
        m_promise->start();
    }

    QFuture<T> future() const { return m_promise->future(); }

    // A copyable callable for signal connections: answer(value).
    auto answerer() const
    {
        return [promise = m_promise](T value) {
            if (promise->future().isFinished())
                return;
            promise->addResult(std::move(value));
            promise->finish();
        };
    }

private:
    std::shared_ptr<QPromise<T>> m_promise;
};

} // namespace velunor
