#pragma once

#include "hostra/json.h"
#include "hostra/page_callbacks.h"
#include "hostra/result.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace hostra {

// A stream of messages to one page callback. Messages are numbered in sending order so
// the page can put them back in order. send() may be called from any thread.
class Channel {
public:
    // The channel the page passed as an argument: {"__channel__": id}.
    static Result<std::shared_ptr<Channel>> from_argument(PageCallbacks& page, const Json& argument);

    Channel(PageCallbacks& page, std::uint32_t callback_id) : m_page(page), m_callback_id(callback_id) { }

    void send(Json message);
    std::uint32_t callback_id() const { return m_callback_id; }

private:
    PageCallbacks& m_page;
    std::uint32_t m_callback_id;
    std::atomic<std::uint64_t> m_next_index {0};
};

} // namespace hostra
