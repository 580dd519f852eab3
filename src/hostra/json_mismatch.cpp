/*
 * Builds the error texts for JSON of the wrong shape: describe_json_value words the found value by
 * its stored type, and invalid_type puts that wording in front of what was expected.
 */
#include "hostra/json_mismatch.h"

#include <cmath>
#include <cstdio>
#include <fmt/format.h>

namespace hostra {

namespace {

// Floats print in their shortest round-trip form and always keep a decimal point,
// so 5.0 reads "5.0" and is never confused with the integer 5.
std::string float_text(double value)
{
    // Handled before formatting, so a NaN reads the same whatever its sign bit.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    std::string text = fmt::format("{}", value);
    // Bare digits such as "5" get ".0"; "2.5" and "1e+30" already show that they are floats and
    // stay as they are.
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

std::string describe_json_value(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    // The parser stores non-negative integers as unsigned, so values above the signed 64-bit
    // range, up to 18446744073709551615, still print correctly.
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string:
        // The text goes in unescaped, quotes and line breaks included.
        return fmt::format("string \"{}\"", value.get_ref<const std::string&>());
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    case Json::value_t::discarded:
        break;
    }
    // Reached by a discarded value, the library's marker for a failed parse.
    return "unit value";
}

std::string invalid_type(const Json& found, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected)
{
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view field) { return fmt::format("missing field `{}`", field); }

} // namespace hostra
