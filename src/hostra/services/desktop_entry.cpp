#include "hostra/services/desktop_entry.h"

namespace hostra {

namespace {

std::string quote_argument(const std::string& argument)
{
    std::string quoted = "\"";
    for (char c : argument) {
        switch (c) {
        case '"':
        case '`':
        case '$':
        case '\\':
            quoted += '\\';
            quoted += c;
            break;
        case '%':
            quoted += "%%";
            break;
        default:
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

// Key files unescape string values before the Exec rules apply, so a backslash meant
// for the Exec quoting has to be doubled once more here.
std::string escape_key_file_string(const std::string& value)
{
    std::string escaped;
    for (char c : value) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

std::string desktop_entry_exec_value(std::span<const std::string> arguments)
{
    std::string line;
    for (const auto& argument : arguments) {
        if (!line.empty())
            line += ' ';
        line += quote_argument(argument);
    }
    return escape_key_file_string(line);
}

} // namespace hostra
