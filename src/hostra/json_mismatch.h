#pragma once

#include "hostra/json.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace hostra {

// Texts of a JSON value that has the wrong shape, in the wording users of the page
// already see in argument errors: "invalid type: integer `5`, expected a string".

// How a found value is named: null, boolean `true`, integer `5`, floating point `2.5`,
// string "x", sequence, map.
std::string describe_json_value(const Json& value);

std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view field);

} // namespace hostra
