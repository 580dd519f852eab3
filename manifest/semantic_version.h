#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tide::manifest {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;

    bool operator==(const SemanticVersion&) const = default;
};

// "MAJOR.MINOR.PATCH" with plain decimal numbers (no leading zeros, no pre-release or
// build suffix: the product's versions have none). constexpr, so a version that
// does not parse stops the build instead of the program.
constexpr std::optional<SemanticVersion> parse_semantic_version(std::string_view text)
{
    std::uint64_t numbers[3] = {};
    for (int index = 0; index < 3; ++index) {
        const std::size_t end = index < 2 ? text.find('.') : text.size();
        if (end == std::string_view::npos || end == 0 || (end > 1 && text[0] == '0') || end > 19)
            return std::nullopt;
        for (std::size_t i = 0; i < end; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            numbers[index] = numbers[index] * 10 + static_cast<std::uint64_t>(text[i] - '0');
        }
        text.remove_prefix(index < 2 ? end + 1 : end);
    }
    return SemanticVersion{numbers[0], numbers[1], numbers[2]};
}

} // namespace tide::manifest
