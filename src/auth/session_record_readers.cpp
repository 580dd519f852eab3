/*
 * Turns parsed JSON into User and Style records, taking each record either as an object or as an
 * array of values in field order. Constant tables of field rules drive one shared reader, which
 * checks types and presence and fills one FieldValue slot per rule; the record functions then move
 * the slots into structs by index. Table order, array form and those indexes therefore have to
 * change together. The first fault found ends the read with an error.
 */
#include "auth/session_records.h"

#include "hostra/json_mismatch.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace tide::auth {

using hostra::Json;
using hostra::Result;

namespace {

// Text and Flag are required. OptionalText may be null and, in the object form, also absent; the
// array form still needs an element in its place.
enum class FieldKind { Text, OptionalText, Flag };

struct FieldRule {
    std::string_view key;
    FieldKind kind;
};

// The fields in declaration order: the order of the array form and of the missing-field
// check.
struct RecordShape {
    // Used in error texts only; the input is not compared with it.
    std::string_view struct_name;
    // A view of one of the constant tables below, which have static storage and so outlive it.
    std::span<const FieldRule> fields;
};

// user_from_json_value picks these by position, so a field inserted in the middle shifts the
// indexes there.
constexpr std::array<FieldRule, 4> kUserFields {{
    {"id", FieldKind::Text},
    {"email", FieldKind::Text},
    {"name", FieldKind::OptionalText},
    {"profileImage", FieldKind::OptionalText},
}};

constexpr std::array<FieldRule, 6> kStyleFields {{
    {"id", FieldKind::Text},
    {"name", FieldKind::Text},
    {"prompt", FieldKind::Text},
    {"category", FieldKind::OptionalText},
    {"isDefault", FieldKind::Flag},
    {"isSystemTemplate", FieldKind::Flag},
}};

constexpr RecordShape kUserShape {"User", kUserFields};
constexpr RecordShape kStyleShape {"Style", kStyleFields};

// The largest style list room is made for in advance, about one mebibyte of records;
// the announced length of outside input decides nothing beyond that.
constexpr std::size_t kMaxReservedStyles = 10082;

struct FieldValue {
    // Tells a flag sent as false from one that was not sent, which `flag` alone cannot.
    bool seen = false;
    std::optional<std::string> text;
    bool flag = false;
};

using FieldValues = std::vector<FieldValue>;

Result<void> read_field(const Json& value, const FieldRule& rule, FieldValue& out)
{
    switch (rule.kind) {
    case FieldKind::Text:
        if (!value.is_string())
            return hostra::make_error(hostra::invalid_type(value, "a string"));
        out.text = value.get<std::string>();
        break;
    // Null is accepted and leaves the text empty, so a null and an absent key give the same
    // record.
    case FieldKind::OptionalText:
        if (value.is_string())
            out.text = value.get<std::string>();
        else if (!value.is_null())
            return hostra::make_error(hostra::invalid_type(value, "a string"));
        break;
    case FieldKind::Flag:
        if (!value.is_boolean())
            return hostra::make_error(hostra::invalid_type(value, "a boolean"));
        out.flag = value.get<bool>();
        break;
    }
    out.seen = true;
    return {};
}

Result<FieldValues> read_object_form(const Json& object, const RecordShape& shape)
{
    // Points into the JSON object instead of copying, so it must not outlive that object. `field`
    // is the index of both the rule and its value slot.
    struct Present {
        const std::string* key;
        const Json* value;
        std::size_t field;
    };
    std::vector<Present> present;
    for (const auto& item : object.items()) {
        auto field = std::find_if(shape.fields.begin(), shape.fields.end(),
                                  [&](const FieldRule& rule) { return rule.key == item.key(); });
        // Keys of no field are skipped whatever they hold (the backend adds its own).
        if (field != shape.fields.end())
            present.push_back({&item.key(), &item.value(), std::size_t(field - shape.fields.begin())});
    }
    // Keys are examined in ascending byte order, so which faulty value is reported does
    // not depend on the order the sender wrote them in.
    std::sort(present.begin(), present.end(), [](const Present& a, const Present& b) { return *a.key < *b.key; });

    // Slots follow the table and not the sorted keys, which is what lets both forms share the
    // record functions.
    FieldValues values(shape.fields.size());
    for (const auto& entry : present)
        HOSTRA_TRY(read_field(*entry.value, shape.fields[entry.field], values[entry.field]));

    // Runs after the values are read, so a wrong type is reported ahead of a missing field: a user
    // with only "email": 5 fails on the type of email, not on the missing id.
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (shape.fields[i].kind != FieldKind::OptionalText && !values[i].seen)
            return hostra::make_error(hostra::missing_field(shape.fields[i].key));
    }
    return values;
}

Result<FieldValues> read_array_form(const Json& array, const RecordShape& shape)
{
    FieldValues values(shape.fields.size());
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        // Checked inside the loop, so a faulty element is reported ahead of a short array: for a
        // user, [1] fails on the type of id, while ["a"] passes i = 0 and fails at i = 1 with
        // length 1.
        if (i >= array.size()) {
            return hostra::make_error(hostra::invalid_length(
                array.size(), fmt::format("struct {} with {} elements", shape.struct_name, shape.fields.size())));
        }
        HOSTRA_TRY(read_field(array[i], shape.fields[i], values[i]));
    }
    // Surplus elements are an error, unlike unknown keys in the object form: they have no name by
    // which to skip them.
    if (array.size() > shape.fields.size())
        return hostra::make_error(hostra::invalid_length(array.size(), "fewer elements in array"));
    return values;
}

Result<FieldValues> read_fields(const Json& value, const RecordShape& shape)
{
    if (value.is_object())
        return read_object_form(value, shape);
    if (value.is_array())
        return read_array_form(value, shape);
    return hostra::make_error(hostra::invalid_type(value, fmt::format("struct {}", shape.struct_name)));
}

} // namespace

Result<User> user_from_json_value(const Json& value)
{
    auto fields = HOSTRA_TRY(read_fields(value, kUserShape));
    // Slots 0 and 1 are Text fields, which read_fields fills or fails on, so they can be
    // dereferenced unchecked. Slots 2 and 3 may be empty and are moved as optionals.
    return User {
        .id = std::move(*fields[0].text),
        .email = std::move(*fields[1].text),
        .name = std::move(fields[2].text),
        .profile_image = std::move(fields[3].text),
    };
}

Result<Style> style_from_json_value(const Json& value)
{
    auto fields = HOSTRA_TRY(read_fields(value, kStyleShape));
    // Only the three Text slots are dereferenced; category stays optional, and both flags were
    // required, so neither is a mere default.
    return Style {
        .id = std::move(*fields[0].text),
        .name = std::move(*fields[1].text),
        .prompt = std::move(*fields[2].text),
        .category = std::move(fields[3].text),
        .is_default = fields[4].flag,
        .is_system_template = fields[5].flag,
    };
}

Result<std::vector<Style>> styles_from_json_value(const Json& value)
{
    if (!value.is_array())
        return hostra::make_error(hostra::invalid_type(value, "a sequence"));
    std::vector<Style> styles;
    // Limits the advance reservation, not the list: 20000 elements reserve 10082 places and the
    // vector grows for the rest.
    styles.reserve(std::min(value.size(), kMaxReservedStyles));
    // One faulty style fails the whole list; the styles read before it are discarded.
    for (const auto& element : value)
        styles.push_back(HOSTRA_TRY(style_from_json_value(element)));
    return styles;
}

} // namespace tide::auth
