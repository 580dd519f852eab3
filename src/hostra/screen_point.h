#pragma once

#include "hostra/json.h"

#include <cstdint>

namespace hostra {

// A position on the virtual desktop in physical pixels; x grows to the right, y
// downwards, and both may be negative on monitors left of or above the primary one.
struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;

    bool operator==(const ScreenPoint&) const = default;
};

// Always the two-element array [x, y], never an object.
inline hostra::Json screen_point_to_json(ScreenPoint point) { return hostra::Json::array({point.x, point.y}); }

} // namespace hostra
