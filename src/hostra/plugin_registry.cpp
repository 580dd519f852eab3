/*
 * Hands each plugin its own configuration entry and stops at the first error, adding the plugin's
 * name to it.
 */
#include "hostra/plugin_registry.h"

#include <fmt/format.h>

namespace hostra {

Result<void> initialize_plugins(const std::vector<std::unique_ptr<Plugin>>& plugins, AppHandle& app,
                                const Json& config)
{
    for (const auto& plugin : plugins) {
        std::string name(plugin->name());
        // Without an entry, or when config is not an object, the plugin receives null.
        auto outcome = plugin->initialize(app, config.is_object() && config.contains(name) ? config[name] : Json());
        if (!outcome)
            return make_error(fmt::format("failed to setup plugin `{}`: {}", plugin->name(), outcome.error()));
    }
    return {};
}

} // namespace hostra
