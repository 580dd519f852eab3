/*
 * Forwards the three autostart operations to an entry that initialize() obtains from the factory.
 * Page commands go through the same methods as the application's calls.
 */
#include "hostra/plugins/autostart_plugin.h"

#include "hostra/bridge_router.h"

#include <fmt/format.h>

namespace hostra {

Result<void> AutostartPlugin::initialize(AppHandle&, const Json&)
{
    m_entry = HOSTRA_TRY(m_factory());
    return {};
}

// Lends the entry without giving up ownership. It is null until initialize() has succeeded, and
// calls made before that get an error instead of a null dereference.
Result<Autostart*> AutostartPlugin::entry()
{
    if (!m_entry)
        return make_error("the autostart helper is not ready");
    return m_entry.get();
}

Result<void> AutostartPlugin::enable() { return HOSTRA_TRY(entry())->enable(); }
Result<void> AutostartPlugin::disable() { return HOSTRA_TRY(entry())->disable(); }
Result<bool> AutostartPlugin::is_enabled() { return HOSTRA_TRY(entry())->is_enabled(); }

Result<Json> AutostartPlugin::invoke(const PluginCall& call)
{
    if (call.command == "enable") {
        HOSTRA_TRY(enable());
        return Json(nullptr);
    }
    if (call.command == "disable") {
        HOSTRA_TRY(disable());
        return Json(nullptr);
    }
    if (call.command == "is_enabled")
        return Json(HOSTRA_TRY(is_enabled()));
    return command_not_found(fmt::format("plugin:autostart|{}", call.command));
}

} // namespace hostra
