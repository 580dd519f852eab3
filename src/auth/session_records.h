#pragma once

#include "hostra/json.h"
#include "hostra/result.h"

#include <optional>
#include <string>
#include <vector>

namespace tide::auth {

// Records have value semantics: every field owns its text, so a plain copy is the deep
// copy that every operation handing a record out gives.

struct User {
    std::string id;
    std::string email;
    std::optional<std::string> name {};
    std::optional<std::string> profile_image {};
    bool operator==(const User&) const = default;
};

struct Style {
    std::string id;
    std::string name;
    std::string prompt;
    std::optional<std::string> category {};
    bool is_default = false;
    bool is_system_template = false;
    bool operator==(const Style&) const = default;
};

struct AuthState {
    std::optional<User> user {};
    std::optional<std::string> access_token {};
    std::optional<std::string> refresh_token {};
    std::vector<Style> styles {};
    std::optional<std::string> selected_style_id {};
    bool operator==(const AuthState&) const = default;
};

// Output forms: every key written, absent values as null, keys in declaration order.
hostra::Json user_to_json_value(const User& user);
hostra::Json style_to_json_value(const Style& style);
hostra::Json auth_state_to_json_value(const AuthState& state);

// The same forms as compact text, as command results carry them.
std::string serialize_user(const User& user);
std::string serialize_style(const Style& style);
std::string serialize_auth_state(const AuthState& state);

// Readers of the object and array forms. The error is the reader's message, e.g.
// "missing field `id`" or "invalid type: integer `5`, expected a string". A failed read
// yields no record at all.
hostra::Result<User> user_from_json_value(const hostra::Json& value);
hostra::Result<Style> style_from_json_value(const hostra::Json& value);
hostra::Result<std::vector<Style>> styles_from_json_value(const hostra::Json& value);

} // namespace tide::auth
