#pragma once

#include "hostra/event_hub.h"
#include "hostra/plugin.h"

namespace hostra {

// "plugin:event|listen", "unlisten", "emit" and "emit_to" for the page.
class EventPlugin final : public Plugin {
public:
    explicit EventPlugin(EventHub& hub) : m_hub(hub) { }
    std::string_view name() const override { return "event"; }
    Result<Json> invoke(const PluginCall& call) override;

private:
    EventHub& m_hub;
};

} // namespace hostra
