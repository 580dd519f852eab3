#pragma once

#include "hostra/result.h"

#include <fmt/format.h>

#include <string_view>

namespace tide {

// The answer of a command whose subsystem this build does not carry yet.
inline hostra::Error unavailable(std::string_view command)
{
    return hostra::make_error(fmt::format("{} is not available in this build", command));
}

} // namespace tide
