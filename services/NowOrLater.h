#pragma once

#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

// The reply of work that may answer before the call that starts it returns (a refusal made at
// once) or later, on this thread's event loop (a peer's answer). Start the work with answer();
// then now() gives the reply that came already, or nothing, and from then on a reply goes to
// `later`. Every copy of answer() shares the one outcome.
class NowOrLater
{
public:
    using Reply = std::function<void(const QJsonObject &)>;

    explicit NowOrLater(Reply later)
        : m_state(std::make_shared<State>())
    {
        m_state->later = std::move(later);
    }

    Reply answer() const
    {
        const std::shared_ptr<State> state = m_state;
        return [state](const QJsonObject &reply) {
            if (state->waiting)
                return state->later(reply);
            state->now = reply;
        };
    }

    std::optional<QJsonObject> now()
    {
        if (!m_state->now)
            m_state->waiting = true;
        return m_state->now;
    }

private:
    struct State
    {
        Reply later;
        std::optional<QJsonObject> now;
        bool waiting = false;
    };
    std::shared_ptr<State> m_state;
};
