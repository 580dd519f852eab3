// Feeds arbitrary JSON to the User and Style readers and checks what must hold for any
// input: no crash or undefined behaviour, a message in one of the reader's forms on
// failure, an outcome that does not depend on the order of an object's keys, and a
// record that reads back unchanged from its own output.
#include "auth/session_records.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using hostra::Json;
using namespace tide::auth;

[[noreturn]] void fail(const char* what, const Json& input, const std::string& detail)
{
    std::fprintf(stderr, "%s\ninput: %s\ndetail: %s\n", what, input.dump().c_str(), detail.c_str());
    std::abort();
}

void check_message(const std::string& message, const Json& input)
{
    std::string_view text(message);
    if (!text.starts_with("invalid type: ") && !text.starts_with("invalid length ")
        && !text.starts_with("missing field `"))
        fail("message in no known form", input, message);
}

// The same object with its keys in reverse order.
Json reversed(const Json& object)
{
    Json out = Json::object();
    for (auto it = object.rbegin(); it != object.rend(); ++it)
        out[it.key()] = it.value();
    return out;
}

template <typename Record>
std::string outcome(const hostra::Result<Record>& result, std::string (*serialize)(const Record&))
{
    return result ? serialize(*result) : "error: " + result.error();
}

template <typename Record>
void check_reader(const Json& input, hostra::Result<Record> (*read)(const Json&), Json (*to_json)(const Record&),
                  std::string (*serialize)(const Record&))
{
    auto result = read(input);
    if (!result) {
        check_message(result.error(), input);
    } else {
        auto again = read(Json::parse(serialize(*result)));
        if (!again || !(*again == *result))
            fail("record does not read back from its output", input, serialize(*result));
        if (to_json(*result).dump() != serialize(*result))
            fail("output forms disagree", input, serialize(*result));
    }
    if (input.is_object()) {
        auto other_order = read(reversed(input));
        if (outcome(other_order, serialize) != outcome(result, serialize))
            fail("outcome depends on key order", input, outcome(other_order, serialize));
    }
}

void check_style_list(const Json& input)
{
    auto styles = styles_from_json_value(input);
    if (!styles) {
        check_message(styles.error(), input);
        return;
    }
    if (styles->size() != input.size())
        fail("style list lost or gained elements", input, std::to_string(styles->size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Json input = Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (input.is_discarded())
        return 0;
    check_reader<User>(input, user_from_json_value, user_to_json_value, serialize_user);
    check_reader<Style>(input, style_from_json_value, style_to_json_value, serialize_style);
    check_style_list(input);
    // Records sit one level down in arguments and in the auth file.
    if (input.is_structured()) {
        for (const auto& element : input) {
            check_reader<User>(element, user_from_json_value, user_to_json_value, serialize_user);
            check_reader<Style>(element, style_from_json_value, style_to_json_value, serialize_style);
        }
    }
    return 0;
}
