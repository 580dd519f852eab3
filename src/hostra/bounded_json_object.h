#pragma once

#include "hostra/json.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace hostra {

struct BoundedJsonObject {
    Json object;
    // Some member was nested deeper than the bound and was left out whole.
    bool left_out_a_member = false;
};

// Parses `text` as one JSON object without ever holding a value that nests deeper than
// `max_nesting` containers (the object itself counts as one): a member of the object
// that does is left out whole, its siblings are kept. Copying, comparing and writing a
// JSON value recurse once per level, so a value nested a million levels deep would
// overflow the stack the moment it was used. Nothing when the text is not one JSON
// object (or not UTF-8).
std::optional<BoundedJsonObject> parse_bounded_json_object(std::string_view text, std::size_t max_nesting);

} // namespace hostra
