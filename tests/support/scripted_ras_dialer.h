#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QPromise>

#include "platform/ras_dialer.h"

namespace velunor::test {

// A dialler for tests: answers every dial with `next` at once, or, with `hold`
// set, keeps the dial running until the test calls release(). Records each dial.
class ScriptedRasDialer : public RasDialer {
public:
    QFuture<DialResult> dial(const DialRequest &request) override
    {
        requests.append(request);
        if (onDial)
            onDial(request);
        if (!hold)
            return QtFuture::makeReadyFuture(next);
        auto promise = std::make_shared<QPromise<DialResult>>();
        promise->start();
        m_held.append(promise);
        return promise->future();
    }

    // Ends every held dial with `result`.
    void release(const DialResult &result)
    {
        const auto held = m_held;
        m_held.clear();
        for (const auto &promise : held) {
            promise->addResult(result);
            promise->finish();
        }
    }
    int heldCount() const { return m_held.size(); }

    DialResult next{true, {}};
    bool hold = false;
    std::function<void(const DialRequest &)> onDial;
    QList<DialRequest> requests;

private:
    QList<std::shared_ptr<QPromise<DialResult>>> m_held;
};

} // namespace velunor::test
