/*
 * Reads values out of a command's JSON arguments and gives every failure the same error form. The
 * string readers build on required and optional, which find the key and hand back a pointer into
 * the caller's JSON, so that JSON must outlive the result. Both test for a raw bytes payload
 * before anything else.
 */
#include "lib/command_arguments.h"

#include "hostra/json_mismatch.h"

#include <fmt/format.h>

namespace tide {

using hostra::Json;

hostra::Error CommandArguments::error(std::string_view key, std::string_view reason) const
{
    return hostra::make_error(fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, reason));
}

hostra::Error CommandArguments::bytes_payload_error(std::string_view key) const
{
    return error(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                  m_command, key));
}

hostra::Result<const Json*> CommandArguments::required(std::string_view key) const
{
    if (m_args.is_binary())
        return bytes_payload_error(key);
    if (m_args.is_object()) {
        auto it = m_args.find(key);
        if (it != m_args.end())
            return &*it;
    }
    // Arguments that are null, an array or another non-object end here too. A call of
    // save_tokens_cmd without accessToken reads: invalid args `accessToken` for command
    // `save_tokens_cmd`: command save_tokens_cmd missing required key accessToken.
    return error(key, fmt::format("command {} missing required key {}", m_command, key));
}

hostra::Result<const Json*> CommandArguments::optional(std::string_view key) const
{
    // Must come before the object test: a binary value is no object either, so it would pass as an
    // absent argument.
    if (m_args.is_binary())
        return bytes_payload_error(key);
    if (!m_args.is_object())
        return nullptr;
    auto it = m_args.find(key);
    if (it == m_args.end() || it->is_null())
        return nullptr;
    return &*it;
}

hostra::Result<std::string> CommandArguments::required_string(std::string_view key) const
{
    const Json* value = HOSTRA_TRY(required(key));
    if (!value->is_string())
        return error(key, hostra::invalid_type(*value, "a string"));
    return value->get<std::string>();
}

hostra::Result<std::optional<std::string>> CommandArguments::optional_string(std::string_view key) const
{
    const Json* value = HOSTRA_TRY(optional(key));
    if (!value)
        return std::optional<std::string>();
    if (!value->is_string())
        return error(key, hostra::invalid_type(*value, "a string"));
    return std::optional<std::string>(value->get<std::string>());
}

} // namespace tide
