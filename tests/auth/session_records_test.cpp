/*
 * Checks the readers that turn JSON values into users, styles and style lists, and the writers
 * that turn records back into text. The reader tests are tables: an input text is parsed and read,
 * and the outcome is flattened to one string, either the written record or the error, which must
 * match exactly. Because a good read is compared in its written form, those tables depend on the
 * writers too, which have tests of their own with literal output. The last test sends records out
 * and back and compares them as values.
 */
#include "auth/session_records.h"

#include <gtest/gtest.h>

namespace {

using hostra::Json;
using tide::auth::AuthState;
using tide::auth::Style;
using tide::auth::User;

// A reader's outcome as one comparable text: the record in its output form, or the error.
template <typename Record>
std::string outcome(const hostra::Result<Record>& result, std::string (*serialize)(const Record&))
{
    // The two outcomes cannot be confused: a written record begins with a brace, an error with
    // this prefix.
    return result ? serialize(*result) : "error: " + result.error();
}

std::string read_user(const char* json)
{
    // Parsing comes before the reader, so the inputs have to be well-formed JSON; the errors in
    // the tables are about types, missing fields and lengths, not syntax.
    return outcome<User>(tide::auth::user_from_json_value(Json::parse(json)), tide::auth::serialize_user);
}

std::string read_style(const char* json)
{
    return outcome<Style>(tide::auth::style_from_json_value(Json::parse(json)), tide::auth::serialize_style);
}

std::string read_styles(const char* json)
{
    auto result = tide::auth::styles_from_json_value(Json::parse(json));
    if (!result)
        return "error: " + result.error();
    // The styles are collected as JSON values and written once as a list. The expected texts have
    // the keys in declaration order, so neither Json nor to_compact_text may sort them.
    Json list = Json::array();
    for (const auto& style : *result)
        list.push_back(tide::auth::style_to_json_value(style));
    return hostra::to_compact_text(list);
}

// The expected text is either the compact output of the record or the whole error message with its
// "error: " prefix, so a change of wording in a reader message fails the table.
struct ReaderCase {
    const char* input;
    const char* expected;
};

TEST(UserReader, ReadsObjectAndArrayFormsWithTheReaderMessages)
{
    // A wrong type in a present key wins over a missing field: {"id":1} lacks an email as well,
    // yet the integer is reported. The name and profileImage may be null or absent, while null for
    // id is a type error. The array form is stricter about absence: ["u1","e"] fails on its
    // length, although an object with the same two values reads. Unknown keys such as "extra" are
    // ignored in an object, but a surplus array element is an error.
    const ReaderCase cases[] = {
        {R"({"id":"u1","email":"e"})", R"({"id":"u1","email":"e","name":null,"profileImage":null})"},
        {R"({"id":"u1","email":"e","name":null})", R"({"id":"u1","email":"e","name":null,"profileImage":null})"},
        {R"({"profileImage":"p","name":"N","email":"e","id":"u1","extra":[1]})",
         R"({"id":"u1","email":"e","name":"N","profileImage":"p"})"},
        {R"({"id":"u1","email":"e","name":5})", "error: invalid type: integer `5`, expected a string"},
        {R"({"email":"e"})", "error: missing field `id`"},
        {R"({"id":1})", "error: invalid type: integer `1`, expected a string"},
        {R"({})", "error: missing field `id`"},
        {R"({"id":"u1"})", "error: missing field `email`"},
        // Keys are examined in byte order: "email" comes before "name" whatever the text order.
        {R"({"name":8,"id":"u1","email":7})", "error: invalid type: integer `7`, expected a string"},
        // Upper-case letters sort before lower-case ones.
        {R"({"id":"u1","email":"e","profileImage":true,"name":false})",
         "error: invalid type: boolean `false`, expected a string"},
        {R"({"id":"u1","email":"e","profileImage":true})", "error: invalid type: boolean `true`, expected a string"},
        // A repeated key keeps its last value.
        {R"({"id":5,"id":"u2","email":"e"})", R"({"id":"u2","email":"e","name":null,"profileImage":null})"},
        {R"({"id":"u1","id":5,"email":"e"})", "error: invalid type: integer `5`, expected a string"},
        {R"({"id":null,"email":"e"})", "error: invalid type: null, expected a string"},
        {R"({"id":"u1","email":2.5})", "error: invalid type: floating point `2.5`, expected a string"},
        {R"({"id":"u1","email":{}})", "error: invalid type: map, expected a string"},
        {R"({"id":"u1","email":["e"]})", "error: invalid type: sequence, expected a string"},
        {R"(["u1","e",null,null])", R"({"id":"u1","email":"e","name":null,"profileImage":null})"},
        {R"(["u1","e","N","p"])", R"({"id":"u1","email":"e","name":"N","profileImage":"p"})"},
        {R"(["u1","e"])", "error: invalid length 2, expected struct User with 4 elements"},
        {R"(["u1","e",null,null,0])", "error: invalid length 5, expected fewer elements in array"},
        {R"([])", "error: invalid length 0, expected struct User with 4 elements"},
        // The first faulty element ends the read, before the length is looked at.
        {R"(["u1",7])", "error: invalid type: integer `7`, expected a string"},
        {R"(["u1","e",null,5,"x"])", "error: invalid type: integer `5`, expected a string"},
        {R"("u1")", "error: invalid type: string \"u1\", expected struct User"},
        {R"(null)", "error: invalid type: null, expected struct User"},
        {R"(true)", "error: invalid type: boolean `true`, expected struct User"},
        {R"(-3)", "error: invalid type: integer `-3`, expected struct User"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so the input is printed to tell which row
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(read_user(c.input), c.expected) << c.input;
}

TEST(StyleReader, ReadsObjectAndArrayFormsWithTheReaderMessages)
{
    // Here category alone may be null or absent. Booleans are not converted from other types: 1,
    // 0, "true" and null are all refused. In the row with a null isDefault the prompt is missing
    // too, but the type error is reported, because present keys are checked before absent ones are
    // looked for. An unknown key, isHidden, is dropped and does not appear in the output.
    const ReaderCase cases[] = {
        {R"({"id":"s","name":"N","prompt":"P","isDefault":false,"isSystemTemplate":true})",
         R"({"id":"s","name":"N","prompt":"P","category":null,"isDefault":false,"isSystemTemplate":true})"},
        {R"({"id":"s","name":"N","prompt":"P","category":"C","isDefault":true,"isSystemTemplate":false,"isHidden":true})",
         R"({"id":"s","name":"N","prompt":"P","category":"C","isDefault":true,"isSystemTemplate":false})"},
        {R"({"id":"s","name":"N","prompt":"P","isDefault":1,"isSystemTemplate":true})",
         "error: invalid type: integer `1`, expected a boolean"},
        {R"({"id":"s","name":"N","prompt":"P","isDefault":"true","isSystemTemplate":true})",
         "error: invalid type: string \"true\", expected a boolean"},
        // "category" sorts first, then "id", "isDefault", "isSystemTemplate", "name", "prompt".
        {R"({"prompt":1,"name":2,"isSystemTemplate":3,"isDefault":4,"id":5,"category":6})",
         "error: invalid type: integer `6`, expected a string"},
        {R"({"prompt":1,"name":2,"isSystemTemplate":3,"isDefault":4})",
         "error: invalid type: integer `4`, expected a boolean"},
        {R"({"prompt":1,"name":2,"isSystemTemplate":3})", "error: invalid type: integer `3`, expected a boolean"},
        // Missing fields are reported in declaration order, after every present key passed.
        {R"({})", "error: missing field `id`"},
        {R"({"id":"s","isDefault":true,"isSystemTemplate":true})", "error: missing field `name`"},
        {R"({"id":"s","name":"N","isDefault":true,"isSystemTemplate":true})", "error: missing field `prompt`"},
        {R"({"id":"s","name":"N","prompt":"P","isSystemTemplate":true})", "error: missing field `isDefault`"},
        {R"({"id":"s","name":"N","prompt":"P","isDefault":true})", "error: missing field `isSystemTemplate`"},
        {R"({"id":"s","name":"N","isDefault":null,"isSystemTemplate":true})",
         "error: invalid type: null, expected a boolean"},
        {R"(["s","N","P",null,false,true])",
         R"({"id":"s","name":"N","prompt":"P","category":null,"isDefault":false,"isSystemTemplate":true})"},
        {R"(["s","N","P",null,false])", "error: invalid length 5, expected struct Style with 6 elements"},
        {R"(["s","N","P",null,false,true,null])", "error: invalid length 7, expected fewer elements in array"},
        {R"(["s","N","P","C",0,true])", "error: invalid type: integer `0`, expected a boolean"},
        {R"(7)", "error: invalid type: integer `7`, expected struct Style"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_style(c.input), c.expected) << c.input;
}

// One bad style refuses the whole list: in the third row the first style is sound, but the second
// has no prompt, and the result is just that error. The message of the style reader is passed on
// unchanged, without the position in the list. Ids are not compared, so two styles with the id "a"
// both stay.
TEST(StyleListReader, ReadsWholeListsOrNothing)
{
    const ReaderCase cases[] = {
        {R"([])", R"([])"},
        // Object and array forms mixed, order and duplicates kept.
        {R"([["a","A","p",null,true,false],{"id":"a","name":"B","prompt":"q","isDefault":false,"isSystemTemplate":false}])",
         R"([{"id":"a","name":"A","prompt":"p","category":null,"isDefault":true,"isSystemTemplate":false},)"
         R"({"id":"a","name":"B","prompt":"q","category":null,"isDefault":false,"isSystemTemplate":false}])"},
        {R"([{"id":"a","name":"A","prompt":"p","isDefault":true,"isSystemTemplate":false},{"id":"b","name":"B","isDefault":true,"isSystemTemplate":false}])",
         "error: missing field `prompt`"},
        {R"({"id":"a"})", "error: invalid type: map, expected a sequence"},
        {R"("styles")", "error: invalid type: string \"styles\", expected a sequence"},
        {R"(null)", "error: invalid type: null, expected a sequence"},
        {R"([null])", "error: invalid type: null, expected struct Style"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_styles(c.input), c.expected) << c.input;
}

TEST(StyleListReader, ReadsListsLongerThanTheReservedRoom)
{
    Json list = Json::array();
    // Uses the array form, whose six places are id, name, prompt, category, isDefault and
    // isSystemTemplate. The id is the loop index, which gives each entry its own identity.
    for (int i = 0; i < 10100; ++i)
        list.push_back(Json::array({std::to_string(i), "n", "p", nullptr, false, false}));
    auto styles = tide::auth::styles_from_json_value(list);
    ASSERT_TRUE(styles) << styles.error();
    ASSERT_EQ(styles->size(), 10100u);
    // With ids counting from 0, the last of 10100 entries is "10099"; together with the size this
    // shows that the end of the list was neither cut off nor moved.
    EXPECT_EQ(styles->back().id, "10099");
}

// Absent values are written as null and an empty list as [], so a consumer finds the same keys in
// each record. The state uses names with underscores, such as access_token, while the users and
// styles inside it use names such as profileImage.
TEST(RecordWriters, WriteEveryKeyInDeclarationOrder)
{
    EXPECT_EQ(tide::auth::serialize_auth_state(AuthState {}),
              R"({"user":null,"access_token":null,"refresh_token":null,"styles":[],"selected_style_id":null})");

    EXPECT_EQ(tide::auth::serialize_user(User {.id = "u1", .email = "e@x"}),
              R"({"id":"u1","email":"e@x","name":null,"profileImage":null})");

    // The quotes in the prompt must come out escaped, both here and when the same style is nested
    // in a state below. The flag left unset is written as false.
    Style style {.id = "s1", .name = "Formal", .prompt = "Say \"hi\"", .category = "mail", .is_default = true};
    EXPECT_EQ(tide::auth::serialize_style(style),
              R"({"id":"s1","name":"Formal","prompt":"Say \"hi\"","category":"mail","isDefault":true,"isSystemTemplate":false})");

    // An empty string is a value of its own: refresh_token and selected_style_id must be written
    // as "", not as the null that an unset one gives.
    AuthState state {
        .user = User {.id = "u1", .email = "e", .name = "N", .profile_image = "https://p"},
        .access_token = "a",
        .refresh_token = "",
        .styles = {style, Style {.id = "s2", .name = "n", .prompt = "p", .is_system_template = true}},
        .selected_style_id = "",
    };
    EXPECT_EQ(tide::auth::serialize_auth_state(state),
              R"({"user":{"id":"u1","email":"e","name":"N","profileImage":"https://p"},"access_token":"a",)"
              R"("refresh_token":"","styles":[{"id":"s1","name":"Formal","prompt":"Say \"hi\"","category":"mail",)"
              R"("isDefault":true,"isSystemTemplate":false},{"id":"s2","name":"n","prompt":"p","category":null,)"
              R"("isDefault":false,"isSystemTemplate":true}],"selected_style_id":""})");
}

TEST(RecordWriters, OutputReadsBackAsTheSameRecord)
{
    // This user goes through a JSON value without becoming text, with a non-ASCII id. The name is
    // left unset, is written as null, and has to read back as unset for the two to be equal.
    User user {.id = "ü", .email = "e", .profile_image = "p"};
    auto user_back = tide::auth::user_from_json_value(tide::auth::user_to_json_value(user));
    ASSERT_TRUE(user_back) << user_back.error();
    EXPECT_EQ(*user_back, user);

    // The style takes the longer way through text and the parser. Its empty prompt must stay an
    // empty string and its absent category must stay absent.
    Style style {.id = "s", .name = "n", .prompt = "", .category = std::nullopt, .is_system_template = true};
    auto style_back = tide::auth::style_from_json_value(Json::parse(tide::auth::serialize_style(style)));
    ASSERT_TRUE(style_back) << style_back.error();
    EXPECT_EQ(*style_back, style);
}

} // namespace
