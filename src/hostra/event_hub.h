#pragma once

#include "hostra/event_emitter.h"
#include "hostra/page_callbacks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hostra {

// The page's event listeners and the one path by which events reach them. Listener
// bookkeeping and delivery happen on the main thread; emit() and emit_held() may be
// called anywhere and never wait, events from one thread keeping their order. On the
// main thread they deliver (or hold) before they return, so the page gets the event
// ahead of anything the main thread sends it afterwards (such as the answer to the
// command that emitted).
class EventHub final : public EventEmitter {
public:
    explicit EventHub(PageCallbacks& page) : m_page(page) { }

    // Main thread. Returns the listener's id, which unlisten takes.
    std::uint32_t listen(std::string event, std::uint32_t callback_id);
    void unlisten(const std::string& event, std::uint32_t listener_id);
    // Main thread: forgets every listener, for a page that was loaded anew. Held events
    // stay for the listeners of the new page.
    void clear() { m_listeners.clear(); }

    void emit(const std::string& event, Json payload) override;
    void emit_held(const std::string& event, Json payload) override;
    // Main thread: delivers before returning.
    void deliver(const std::string& event, const Json& payload);

private:
    struct Listener {
        std::string event;
        std::uint32_t id;
        std::uint32_t callback_id;
    };

    bool has_listener(const std::string& event) const;

    struct HeldEvent {
        std::string event;
        Json payload;
    };

    PageCallbacks& m_page;
    std::vector<Listener> m_listeners;
    std::vector<HeldEvent> m_held;
    std::uint32_t m_next_id = 1;
};

} // namespace hostra
