#include "hostra/plugin_registry.h"

#include <fmt/format.h>

namespace hostra {

Result<void> initialize_plugins(const std::vector<std::unique_ptr<Plugin>>& plugins, AppHandle& app)
{
    for (const auto& plugin : plugins) {
        auto outcome = plugin->initialize(app);
        if (!outcome)
            return make_error(fmt::format("failed to setup plugin `{}`: {}", plugin->name(), outcome.error()));
    }
    return {};
}

} // namespace hostra
