#pragma once

#include "hostra/geometry.h"
#include "hostra/plugin.h"

#include <functional>
#include <vector>

namespace hostra {

// The page's "plugin:window|…" commands, carried out on the window the call names.
class WindowPlugin final : public Plugin {
public:
    using MonitorSource = std::function<std::vector<Monitor>()>;

    explicit WindowPlugin(MonitorSource monitors) : m_monitors(std::move(monitors)) { }
    std::string_view name() const override { return "window"; }
    Result<Json> invoke(const PluginCall& call) override;

private:
    MonitorSource m_monitors;
};

} // namespace hostra
