#pragma once

#include "hostra/app_handle.h"
#include "hostra/plugin.h"
#include "hostra/services/global_shortcuts.h"

#include <functional>
#include <memory>
#include <optional>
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

    // Told of every registration the page asks for: the refusal's text when the combination
    // could not be registered (another program holds it), nothing when it was. The page is
    // only one reader of the refusal; the application tells the user.
    using OnRegistration =
        std::function<void(AppHandle& app, const std::string& accelerator, const std::optional<std::string>& refusal)>;
    void on_registration(OnRegistration handler) { m_on_registration = std::move(handler); }

    std::string_view name() const override { return "global-shortcut"; }
    Result<Json> invoke(const PluginCall& call) override;
    // The page's channels are gone with it: release its combinations for it to take again.
    void on_page_reset() override;

private:
    Result<GlobalShortcuts*> service();
    Result<Json> register_shortcuts(const PluginCall& call);

    Factory m_factory;
    OnRegistration m_on_registration;
    std::unique_ptr<GlobalShortcuts> m_service;
    std::vector<std::string> m_registered;
};

} // namespace hostra
