#pragma once

#include <string>
#include <vector>

namespace hostra {

// GTK works in logical pixels; the page speaks physical ones for positions and
// monitors. physical = logical × the monitor's integer scale factor.
struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct PhysicalPosition {
    int x = 0;
    int y = 0;
};

struct PhysicalSize {
    int width = 0;
    int height = 0;
};

struct Monitor {
    std::string name;
    double scale_factor = 1;
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition work_area_position;
    PhysicalSize work_area_size;
};

} // namespace hostra
