#pragma once

#include "hostra/json.h"
#include "hostra/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace tide {

// Reads one argument of an own command from the page's JSON object. Failures carry
// the full argument error: "invalid args `{key}` for command `{command}`: {reason}".
// Arguments that came as raw bytes (a JSON binary value) fail every key.
class CommandArguments {
public:
    CommandArguments(std::string_view command, const hostra::Json& args)
        : m_command(command)
        , m_args(args)
    {
    }

    // The value under the key; a missing key (or arguments that are no object) fails.
    hostra::Result<const hostra::Json*> required(std::string_view key) const;
    // The value under the key when present and not null.
    hostra::Result<const hostra::Json*> optional(std::string_view key) const;

    hostra::Result<std::string> required_string(std::string_view key) const;
    hostra::Result<std::optional<std::string>> optional_string(std::string_view key) const;

    // Wraps a reader's message into the argument error for this key.
    hostra::Error error(std::string_view key, std::string_view reason) const;

private:
    hostra::Error bytes_payload_error(std::string_view key) const;

    std::string_view m_command;
    const hostra::Json& m_args;
};

} // namespace tide
