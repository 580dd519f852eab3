/*
 * Turns a user, a style and a whole login state into JSON values, and those values into compact
 * text. The state's form is built from the other two, so a key changed in one of them changes
 * inside the state as well.
 */
#include "auth/session_records.h"

namespace tide::auth {

using hostra::Json;

namespace {

Json optional_text(const std::optional<std::string>& text)
{
    // Tests presence, not content: an empty string stays an empty string, and only an absent one
    // becomes null.
    if (!text)
        return nullptr;
    return *text;
}

} // namespace

// The keys go in one by one: Json keeps insertion order, and that order is the record's.

Json user_to_json_value(const User& user)
{
    Json value = Json::object();
    value["id"] = user.id;
    value["email"] = user.email;
    value["name"] = optional_text(user.name);
    value["profileImage"] = optional_text(user.profile_image);
    return value;
}

Json style_to_json_value(const Style& style)
{
    Json value = Json::object();
    value["id"] = style.id;
    value["name"] = style.name;
    value["prompt"] = style.prompt;
    value["category"] = optional_text(style.category);
    value["isDefault"] = style.is_default;
    value["isSystemTemplate"] = style.is_system_template;
    return value;
}

Json auth_state_to_json_value(const AuthState& state)
{
    // Starting from an array makes a state without styles give [], not null.
    Json styles = Json::array();
    for (const auto& style : state.styles)
        styles.push_back(style_to_json_value(style));

    // The state's own keys use underscores, while the user and style objects inside it use camel
    // case such as "profileImage".
    Json value = Json::object();
    value["user"] = state.user ? user_to_json_value(*state.user) : Json(nullptr);
    value["access_token"] = optional_text(state.access_token);
    value["refresh_token"] = optional_text(state.refresh_token);
    value["styles"] = std::move(styles);
    value["selected_style_id"] = optional_text(state.selected_style_id);
    return value;
}

std::string serialize_user(const User& user) { return hostra::to_compact_text(user_to_json_value(user)); }

std::string serialize_style(const Style& style) { return hostra::to_compact_text(style_to_json_value(style)); }

std::string serialize_auth_state(const AuthState& state)
{
    return hostra::to_compact_text(auth_state_to_json_value(state));
}

} // namespace tide::auth
