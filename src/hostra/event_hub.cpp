#include "hostra/event_hub.h"

#include "hostra/main_thread.h"

#include <algorithm>

namespace hostra {

std::uint32_t EventHub::listen(std::string event, std::uint32_t callback_id)
{
    std::uint32_t id = m_next_id++;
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
