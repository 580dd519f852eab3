/*
 * Pins the exact wording used when a JSON value does not fit: how a found value is described, and
 * the sentences built for a wrong type, a wrong length and an absent field.
 */
#include "hostra/json_mismatch.h"

#include <gtest/gtest.h>

namespace {

using hostra::Json;

TEST(JsonMismatch, NamesFoundValuesAsTheReaderDoes)
{
    struct Case {
        const char* json;
        const char* description;
    };
    // A number is described by the kind it was parsed as, so 5.0 stays floating point while 5 is
    // an integer. The row with 18446744073709551615 holds the largest unsigned 64-bit value, which
    // a signed type could not carry.
    const Case cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"5", "integer `5`"},
        {"-7", "integer `-7`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"2.5", "floating point `2.5`"},
        {"5.0", "floating point `5.0`"},
        {"\"x\"", "string \"x\""},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostra::describe_json_value(Json::parse(c.json)), c.description) << c.json;
}

TEST(JsonMismatch, MessageForms)
{
    EXPECT_EQ(hostra::invalid_type(Json(5), "a string"), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(hostra::invalid_length(2, "struct User with 4 elements"),
              "invalid length 2, expected struct User with 4 elements");
    EXPECT_EQ(hostra::missing_field("id"), "missing field `id`");
}

} // namespace
