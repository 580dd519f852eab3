/*
 * Hands the page's path argument, which must be a string, to the opener and answers null, or the
 * opener's error when it fails.
 */
#include "hostra/plugins/shell_plugin.h"

#include "hostra/bridge_router.h"

#include <fmt/format.h>

namespace hostra {

Result<Json> ShellPlugin::invoke(const PluginCall& call)
{
    if (call.command != "open")
        return command_not_found(fmt::format("plugin:shell|{}", call.command));
    if (!call.args.contains("path") || !call.args["path"].is_string())
        return make_error("missing path");
    HOSTRA_TRY(m_opener.open(call.args["path"].get<std::string>()));
    return Json(nullptr);
}

} // namespace hostra
