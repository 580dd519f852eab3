#pragma once

#include <span>
#include <string>

namespace hostra {

// The value of a desktop entry's Exec key that runs exactly these arguments. Every
// argument is quoted, so spaces and shell characters in paths are safe; inside the
// quotes `"`, `` ` ``, `$` and `\` are escaped, `%` is doubled (field codes), and the
// result carries the string-level escapes of the key file format on top.
std::string desktop_entry_exec_value(std::span<const std::string> arguments);

} // namespace hostra
