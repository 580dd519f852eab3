#pragma once

#include "hostra/plugin.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hostra {

// The URL-scheme handler: knows the link the program was started with (its only
// argument, a URL of a configured scheme) and raises "deep-link://new-url" for it.
// The page cannot reach it; the application asks it in setup.
class DeepLinkPlugin final : public Plugin {
public:
    using Listener = std::function<void(const Json& urls)>;

    explicit DeepLinkPlugin(std::vector<std::string> arguments) : m_arguments(std::move(arguments)) { }
    std::string_view name() const override { return "deep-link"; }
    // config: {"desktop": {"schemes": [...]}}
    Result<Json> invoke(const PluginCall& call) override;
    Result<void> initialize(AppHandle&, const Json& config) override;

    std::optional<std::vector<std::string>> startup_links() const;
    void listen(Listener listener) { m_listeners.push_back(std::move(listener)); }

private:
    void raise(const Json& urls);

    std::vector<std::string> m_arguments;
    std::optional<std::string> m_startup_link;
    std::vector<Listener> m_listeners;
};

} // namespace hostra
