/*
 * Answers "read_text" with the reader's text as a JSON string; a reader error is passed on
 * unchanged.
 */
#include "hostra/plugins/clipboard_plugin.h"

#include "hostra/bridge_router.h"

#include <fmt/format.h>

namespace hostra {

Result<Json> ClipboardPlugin::invoke(const PluginCall& call)
{
    if (call.command != "read_text")
        return command_not_found(fmt::format("plugin:clipboard-manager|{}", call.command));
    return Json(HOSTRA_TRY(m_reader->read_text()));
}

} // namespace hostra
