#pragma once

#include <cstdint>
#include <string>

namespace hostra {

// Runs a callback the page registered, with a JSON message. Main thread only; the
// web view implements it by calling into the page's delivery function.
class PageCallbacks {
public:
    virtual ~PageCallbacks() = default;
    virtual void deliver(std::uint32_t callback_id, const std::string& message_json) = 0;
};

} // namespace hostra
