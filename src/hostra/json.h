#pragma once

#include <nlohmann/json.hpp>

namespace hostra {

// Ordered, so records serialise with their keys in declaration order. Parsing keeps
// the last value of a repeated key.
using Json = nlohmann::ordered_json;

// Compact text, the form in which every result and payload crosses the bridge.
// Invalid UTF-8 is replaced rather than thrown on: payloads carry outside text.
inline std::string to_compact_text(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace hostra
