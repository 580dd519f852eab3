/*
 * Closes an open resource of whatever type by the number the page sends; a missing, malformed or
 * unknown number is answered with an error.
 */
#include "hostra/plugins/resources_plugin.h"

#include "hostra/bridge_router.h"
#include "hostra/resource_table.h"

namespace hostra {

Result<Json> ResourcesPlugin::invoke(const PluginCall& call)
{
    if (call.command != "close")
        return command_not_found(fmt::format("plugin:resources|{}", call.command));
    auto id = HOSTRA_TRY(resource_id_argument(call.args));
    HOSTRA_TRY(call.app.resources().close(id));
    return Json(nullptr);
}

} // namespace hostra
