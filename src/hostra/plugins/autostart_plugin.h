#pragma once

#include "hostra/plugin.h"
#include "hostra/services/autostart.h"

#include <functional>
#include <memory>

namespace hostra {

// Starts the program at the user's login: "plugin:autostart|enable", "disable" and
// "is_enabled", and the same for the application, which switches it through its own
// commands (the permission set gives the page none of the plugin's).
class AutostartPlugin final : public Plugin, public Autostart {
public:
    using Factory = std::function<Result<std::unique_ptr<Autostart>>()>;

    explicit AutostartPlugin(Factory factory) : m_factory(std::move(factory)) { }
    std::string_view name() const override { return "autostart"; }
    Result<void> initialize(AppHandle&, const Json&) override;
    Result<Json> invoke(const PluginCall& call) override;

    Result<void> enable() override;
    Result<void> disable() override;
    Result<bool> is_enabled() override;

private:
    Result<Autostart*> entry();

    Factory m_factory;
    std::unique_ptr<Autostart> m_entry;
};

} // namespace hostra
