/*
 * Looks for a startup link among the program's arguments during initialize(), keeps it for
 * startup_links() and raises it to the listeners. Without configured schemes it succeeds and does
 * nothing.
 */
#include "hostra/plugins/deep_link_plugin.h"

#include "hostra/bridge_router.h"
#include "hostra/services/deep_link_handler.h"

#include <fmt/format.h>

namespace hostra {

Result<void> DeepLinkPlugin::initialize(AppHandle&, const Json& config)
{
    if (!config.is_object() || !config.contains("desktop") || !config["desktop"].contains("schemes"))
        return {};
    for (const auto& scheme : config["desktop"]["schemes"]) {
        if (!scheme.is_string())
            return make_error("deep-link schemes must be strings");
        if (auto link = startup_deep_link(m_arguments, scheme.get<std::string>())) {
            m_startup_link = std::move(link);
            // Only listeners added before initialize() hear this, as nothing is replayed; later
            // callers use startup_links(). The search ends with the first scheme that matches.
            raise(Json::array({*m_startup_link}));
            break;
        }
    }
    return {};
}

std::optional<std::vector<std::string>> DeepLinkPlugin::startup_links() const
{
    if (!m_startup_link)
        return std::nullopt;
    return std::vector {*m_startup_link};
}

void DeepLinkPlugin::raise(const Json& urls)
{
    for (const auto& listener : m_listeners)
        listener(urls);
}

Result<Json> DeepLinkPlugin::invoke(const PluginCall& call)
{
    return command_not_found(fmt::format("plugin:deep-link|{}", call.command));
}

} // namespace hostra
