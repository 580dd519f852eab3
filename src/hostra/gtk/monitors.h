/*
 * Describes monitors in physical pixels, adding the unscaled work area when asked for the one
 * holding a window.
 */
#pragma once

#include "hostra/geometry.h"

#include <gtk/gtk.h>

#include <optional>
#include <vector>

namespace hostra::gtk {

struct GtkMonitorInfo {
    Monitor monitor; // physical pixels
    GdkRectangle work_area_logical;
};

std::vector<Monitor> available_monitors();
std::optional<GtkMonitorInfo> monitor_of_window(GtkWidget* window);

} // namespace hostra::gtk
