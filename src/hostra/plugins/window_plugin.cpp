/*
 * Translates the page's window commands into calls on a Window and its results back into JSON.
 * invoke answers the monitor list first, since that needs no window, then picks the window by
 * label and runs the command on it. Sizes reach the window in logical units and positions in
 * physical pixels, so set_size and set_position convert in opposite directions.
 */
#include "hostra/plugins/window_plugin.h"

#include "hostra/bridge_router.h"

#include <fmt/format.h>

#include <cmath>

namespace hostra {

namespace {

Json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
Json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }

// Positions and sizes go out in physical pixels, with the scale factor beside them for the page to
// convert by.
Json monitor_json(const Monitor& m)
{
    return {{"name", m.name},
            {"scaleFactor", m.scale_factor},
            {"position", position_json(m.position)},
            {"size", size_json(m.size)},
            {"workArea", {{"position", position_json(m.work_area_position)}, {"size", size_json(m.work_area_size)}}}};
}

Result<double> number_at(const Json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key) || !object[key].is_number())
        return make_error(fmt::format("expected a number for {}", key));
    return object[key].get<double>();
}

// {"Logical": {...}} or {"Physical": {...}}: the unit the page chose for the value.
Result<std::pair<std::string, Json>> unit_value(const Json& args)
{
    // Exactly one entry is required, so a value giving both units is refused rather than one being
    // picked.
    if (!args.contains("value") || !args["value"].is_object() || args["value"].size() != 1)
        return make_error("expected a value of {\"Logical\": …} or {\"Physical\": …}");
    auto entry = args["value"].begin();
    if (entry.key() != "Logical" && entry.key() != "Physical")
        return make_error(fmt::format("unknown unit {}", entry.key()));
    return std::pair {entry.key(), entry.value()};
}

// Physical sizes are divided by the window's scale: 1600 by 1200 at scale 2 is set as 800 by 600.
// The scale is asked for only then, so a logical size does not depend on it.
Result<void> set_size(Window& window, const Json& args)
{
    auto [unit, value] = HOSTRA_TRY(unit_value(args));
    double width = HOSTRA_TRY(number_at(value, "width"));
    double height = HOSTRA_TRY(number_at(value, "height"));
    if (unit == "Physical") {
        double scale = HOSTRA_TRY(window.scale_factor());
        width /= scale;
        height /= scale;
    }
    return window.set_size({width, height});
}

// Logical positions are multiplied by the scale and rounded to whole pixels, halves away from
// zero: x = 101 at scale 1.5 is 151.5 and becomes 152.
Result<void> set_position(Window& window, const Json& args)
{
    auto [unit, value] = HOSTRA_TRY(unit_value(args));
    double x = HOSTRA_TRY(number_at(value, "x"));
    double y = HOSTRA_TRY(number_at(value, "y"));
    if (unit == "Logical") {
        double scale = HOSTRA_TRY(window.scale_factor());
        x *= scale;
        y *= scale;
    }
    return window.set_position({int(std::lround(x)), int(std::lround(y))});
}

// Success has no value to report, so the page gets null; a failure keeps its message.
Result<Json> done(Result<void> outcome)
{
    if (!outcome)
        return std::move(outcome).take_error();
    return Json(nullptr);
}

} // namespace

Result<Json> WindowPlugin::invoke(const PluginCall& call)
{
    const std::string_view command = call.command;
    if (command == "available_monitors") {
        Json monitors = Json::array();
        for (const auto& monitor : m_monitors())
            monitors.push_back(monitor_json(monitor));
        return monitors;
    }

    // Without a label, or with one that is not a string, the command acts on the window that made
    // the call.
    std::string label = call.window.label();
    if (call.args.is_object() && call.args.contains("label") && call.args["label"].is_string())
        label = call.args["label"].get<std::string>();
    Window* window = call.app.get_window(label);
    // The window is looked up before the command is compared, so an unknown command for an unknown
    // label reports the missing window.
    if (!window)
        return make_error(fmt::format("window not found: {}", label));

    if (command == "set_size")
        return done(set_size(*window, call.args));
    if (command == "set_position")
        return done(set_position(*window, call.args));
    if (command == "center")
        return done(window->center());
    if (command == "show")
        return done(window->show());
    if (command == "hide")
        return done(window->hide());
    if (command == "set_focus")
        return done(window->set_focus());
    if (command == "is_visible")
        return Json(HOSTRA_TRY(window->is_visible()));
    if (command == "scale_factor")
        return Json(HOSTRA_TRY(window->scale_factor()));
    if (command == "outer_position")
        return position_json(HOSTRA_TRY(window->outer_position()));
    if (command == "outer_size")
        return size_json(HOSTRA_TRY(window->outer_size()));
    if (command == "inner_size")
        return size_json(HOSTRA_TRY(window->inner_size()));
    return command_not_found(fmt::format("plugin:window|{}", command));
}

} // namespace hostra
