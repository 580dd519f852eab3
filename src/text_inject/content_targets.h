#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace tide::text_inject {

// Whether a selection target names content worth saving: not one of the protocol's own
// targets, nor a request with side effects on the owner.
inline bool is_content_target(std::string_view target)
{
    constexpr std::array<std::string_view, 7> not_content {
        "TARGETS", "TIMESTAMP", "MULTIPLE", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY", "SAVE_TARGETS",
    };
    return !target.empty() && std::find(not_content.begin(), not_content.end(), target) == not_content.end();
}

} // namespace tide::text_inject
