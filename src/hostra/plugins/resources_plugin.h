#pragma once

#include "hostra/plugin.h"

namespace hostra {

// "plugin:resources|close": the page is done with an open resource ({"rid": n}).
class ResourcesPlugin final : public Plugin {
public:
    std::string_view name() const override { return "resources"; }
    Result<Json> invoke(const PluginCall& call) override;
};

} // namespace hostra
