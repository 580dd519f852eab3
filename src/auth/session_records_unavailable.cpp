/*
 * Answers the record conversions without doing them: the writers give a JSON null whatever the
 * record holds, and the readers give the error that unavailable() makes.
 */
#include "auth/session_records.h"
#include "lib/unavailable.h"

namespace tide::auth {

hostra::Json user_to_json_value(const User&) { return nullptr; }
hostra::Json style_to_json_value(const Style&) { return nullptr; }
hostra::Json auth_state_to_json_value(const AuthState&) { return nullptr; }
hostra::Result<User> user_from_json_value(const hostra::Json&) { return unavailable("the user reader"); }
hostra::Result<std::vector<Style>> styles_from_json_value(const hostra::Json&)
{
    return unavailable("the style reader");
}

} // namespace tide::auth
