/*
 * Turns GDK's monitor objects into physical-pixel Monitor values. Both lookups go through
 * describe(), so the full list and a window's own monitor are scaled alike; each call asks the
 * default display afresh and keeps nothing.
 */
#include "hostra/gtk/monitors.h"

namespace hostra::gtk {

namespace {

GtkMonitorInfo describe(GdkMonitor* monitor)
{
    GdkRectangle geometry;
    GdkRectangle work_area;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);

    GtkMonitorInfo info;
    // GDK may know no model, and a std::string must not be built from null.
    info.monitor.name = model ? model : "";
    info.monitor.scale_factor = scale;
    // GDK reports logical pixels: at scale 2, x 1920 and width 1280 become 3840 and 2560.
    info.monitor.position = {geometry.x * scale, geometry.y * scale};
    info.monitor.size = {geometry.width * scale, geometry.height * scale};
    info.monitor.work_area_position = {work_area.x * scale, work_area.y * scale};
    info.monitor.work_area_size = {work_area.width * scale, work_area.height * scale};
    info.work_area_logical = work_area;
    return info;
}

} // namespace

std::vector<Monitor> available_monitors()
{
    std::vector<Monitor> monitors;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return monitors;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        monitors.push_back(describe(gdk_display_get_monitor(display, i)).monitor);
    return monitors;
}

std::optional<GtkMonitorInfo> monitor_of_window(GtkWidget* window)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return std::nullopt;
    GdkMonitor* monitor = nullptr;
    // A widget not yet realized has no GdkWindow; it falls back to the primary monitor, then, as a
    // display may name no primary, to the first.
    if (GdkWindow* gdk_window = gtk_widget_get_window(window))
        monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return std::nullopt;
    return describe(monitor);
}

} // namespace hostra::gtk
