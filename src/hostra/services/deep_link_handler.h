#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hostra {

// The link the program was started with: only when the command line holds the program
// path and exactly one further argument, and that argument is an absolute URL of
// `scheme`. The link comes back as the URL parser writes it. Any other command line
// has no start-up link; its arguments still reach setup as raw text.
std::optional<std::string> startup_deep_link(std::span<const std::string> arguments, std::string_view scheme);

} // namespace hostra
