#pragma once

#include <string>
#include <vector>

namespace hostra {

// The process's arguments as UTF-8 text, program path first. Linux hands over bytes;
// an argument that is not valid UTF-8 is kept with U+FFFD in place of each bad
// sequence rather than dropped, so positions still match what the user typed.
std::vector<std::string> command_line_as_text(int argc, char** argv);

} // namespace hostra
