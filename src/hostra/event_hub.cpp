#include "hostra/event_hub.h"

#include "hostra/main_thread.h"

#include <algorithm>

namespace hostra {

std::uint32_t EventHub::listen(std::string event, std::uint32_t callback_id)
{
    std::uint32_t id = m_next_id++;
    // Events held for this name go to the listener after its registration has been
    // answered, in the order they were emitted.
    auto first_unrelated = std::stable_partition(m_held.begin(), m_held.end(),
                                                 [&](const HeldEvent& held) { return held.event == event; });
    for (auto it = m_held.begin(); it != first_unrelated; ++it)
        dispatch_to_main([this, held = std::move(*it)] { deliver(held.event, held.payload); });
    m_held.erase(m_held.begin(), first_unrelated);
    m_listeners.push_back({std::move(event), id, callback_id});
    return id;
}

void EventHub::unlisten(const std::string& event, std::uint32_t listener_id)
{
    std::erase_if(m_listeners, [&](const Listener& l) { return l.event == event && l.id == listener_id; });
}

void EventHub::emit(const std::string& event, Json payload)
{
    // On the main thread at once: a command that emits before it answers has its event
    // reach the page before its answer does.
    if (is_main_thread()) {
        deliver(event, payload);
        return;
    }
    dispatch_to_main([this, event, payload = std::move(payload)] { deliver(event, payload); });
}

void EventHub::emit_held(const std::string& event, Json payload)
{
    auto deliver_or_hold = [this, event, payload = std::move(payload)]() mutable {
        if (has_listener(event))
            deliver(event, payload);
        else
            m_held.push_back({event, std::move(payload)});
    };
    // At once on the main thread, as emit() does there, so that a held event and a plain
    // one emitted after it reach the page in that order.
    if (is_main_thread())
        deliver_or_hold();
    else
        dispatch_to_main(std::move(deliver_or_hold));
}

bool EventHub::has_listener(const std::string& event) const
{
    return std::any_of(m_listeners.begin(), m_listeners.end(), [&](const Listener& l) { return l.event == event; });
}

void EventHub::deliver(const std::string& event, const Json& payload)
{
    // A listener may unlisten from inside its callback; iterate over a snapshot.
    std::vector<Listener> listeners;
    std::copy_if(m_listeners.begin(), m_listeners.end(), std::back_inserter(listeners),
                 [&](const Listener& l) { return l.event == event; });
    for (const auto& listener : listeners) {
        Json message = {{"event", event}, {"id", listener.id}, {"payload", payload}};
        m_page.deliver(listener.callback_id, to_compact_text(message));
    }
}

} // namespace hostra
