#pragma once

#include "hostra/bridge_router.h"
#include "hostra/plugin.h"

#include <fmt/format.h>

#include <string>

namespace hostra {

// A plugin that is registered and initialised in its place but offers the page no
// commands of its own.
class NamedPlugin final : public Plugin {
public:
    explicit NamedPlugin(std::string name) : m_name(std::move(name)) { }
    std::string_view name() const override { return m_name; }
    Result<Json> invoke(const PluginCall& call) override
    {
        return command_not_found(fmt::format("plugin:{}|{}", m_name, call.command));
    }

private:
    std::string m_name;
};

} // namespace hostra
