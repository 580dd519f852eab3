#pragma once

#include <string_view>

namespace hostra {

// Shell-style glob: "*" matches any run of characters, "?" any one character, and
// "[abc]", "[a-z]" or "[!abc]" one character of (or not of) a set. A "[" without its
// closing "]" stands for itself.
bool glob_matches(std::string_view pattern, std::string_view text);

} // namespace hostra
