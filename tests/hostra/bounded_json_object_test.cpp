/*
 * Checks hostra::parse_bounded_json_object, which reads one JSON object and drops members that
 * nest too deeply instead of refusing the whole text. Each row gives a text, the object expected
 * from it and whether a member was left out; the loop parses every text with a bound of 4.
 */
#include "hostra/bounded_json_object.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using hostra::Json;

// For example, nested(3, "7") gives [[[7]]].
std::string nested(std::size_t depth, const std::string& inside = "")
{
    return std::string(depth, '[') + inside + std::string(depth, ']');
}

TEST(BoundedJsonObject, KeepsWhatNestsWithinTheBoundAndLeavesOutWholeMembersBeyondIt)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<Json> object; // nullopt: not one object
        // Not compared for rows whose object is nullopt, since the loop moves on before that
        // check.
        bool left_out;
    };
    // The outer object counts as the first level, so with a bound of 4 a member's value may nest
    // three deep: [[[7]]] stays, [[[[]]]] goes. The last value of a repeated key wins even when it
    // is too deep, so a ends up absent and does not fall back to 1. The rows with a million levels
    // would show a parser that uses stack for each level.
    const Case cases[] = {
        {"flat", R"({"a":1,"b":"x","c":null,"d":true,"e":1.5})",
         Json::parse(R"({"a":1,"b":"x","c":null,"d":true,"e":1.5})"), false},
        {"repeated key keeps the last value", R"({"a":1,"a":2})", Json::parse(R"({"a":2})"), false},
        {"exactly at the bound", R"({"a":)" + nested(3, "7") + "}", Json::parse(R"({"a":[[[7]]]})"), false},
        {"one level too deep", R"({"keep":{"x":[1]},"a":)" + nested(4) + R"(,"b":2})",
         Json::parse(R"({"keep":{"x":[1]},"b":2})"), true},
        {"objects count as levels", R"({"a":{"b":{"c":{"d":{}}}},"b":1})", Json::parse(R"({"b":1})"), true},
        {"a million levels", R"({"a":1,"deep":)" + nested(1'000'000) + "}", Json::parse(R"({"a":1})"), true},
        {"deep value replaces nothing kept before", R"({"a":1,"a":)" + nested(9) + "}", Json::object(), true},
        {"empty object", "{}", Json::object(), false},
        {"an array", "[1]", std::nullopt, false},
        {"a million levels of arrays", nested(1'000'000), std::nullopt, false},
        {"a string", R"("x")", std::nullopt, false},
        {"not json", R"({"a":)", std::nullopt, false},
        {"trailing text", R"({"a":1} x)", std::nullopt, false},
        {"not utf-8", "{\"a\":\"\xff\"}", std::nullopt, false},
        {"empty", "", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto parsed = hostra::parse_bounded_json_object(c.text, 4);
        ASSERT_EQ(parsed.has_value(), c.object.has_value()) << c.name;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->object, *c.object) << c.name << ": " << parsed->object.dump();
        EXPECT_EQ(parsed->left_out_a_member, c.left_out) << c.name;
    }
}

} // namespace
