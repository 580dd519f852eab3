#pragma once

#include "hostra/plugin.h"
#include "hostra/services/global_shortcuts.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hostra {

// "plugin:global-shortcut|register", "unregister" and "is_registered": system-wide key
// combinations whose presses and releases reach the page's channel as
// {shortcut, id, state}.
class GlobalShortcutPlugin final : public Plugin {
public:
    using Factory = std::function<Result<std::unique_ptr<GlobalShortcuts>>()>;

    // The service talks to the display, so it is made on first use, on the main thread
    // and once the toolkit is up.
    explicit GlobalShortcutPlugin(Factory factory) : m_factory(std::move(factory)) { }
    std::string_view name() const override { return "global-shortcut"; }
    Result<Json> invoke(const PluginCall& call) override;
    // The page's channels are gone with it: release its combinations for it to take again.
    void on_page_reset() override;

private:
    Result<GlobalShortcuts*> service();
    Result<Json> register_shortcuts(const PluginCall& call);

    Factory m_factory;
    std::unique_ptr<GlobalShortcuts> m_service;
    std::vector<std::string> m_registered;
};

} // namespace hostra
