#include "hostra/plugins/event_plugin.h"

#include "hostra/bridge_router.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace hostra {

namespace {

Result<std::string> event_name(const Json& args)
{
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string())
        return make_error("missing event name");
    auto name = args["event"].get<std::string>();
    // Event names are plain words with '-', '/', ':' and '_' as separators.
    bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
    if (!valid)
        return make_error(fmt::format("invalid event name: {}", name));
    return name;
}

} // namespace

Result<Json> EventPlugin::invoke(const PluginCall& call)
{
    if (call.command == "listen") {
        auto event = HOSTRA_TRY(event_name(call.args));
        if (!call.args.contains("handler") || !call.args["handler"].is_number_unsigned())
            return make_error("missing handler");
        return Json(m_hub.listen(event, call.args["handler"].get<std::uint32_t>()));
    }
    if (call.command == "unlisten") {
        auto event = HOSTRA_TRY(event_name(call.args));
        if (!call.args.contains("eventId") || !call.args["eventId"].is_number_unsigned())
            return make_error("missing eventId");
        m_hub.unlisten(event, call.args["eventId"].get<std::uint32_t>());
        return Json(nullptr);
    }
    if (call.command == "emit" || call.command == "emit_to") {
        auto event = HOSTRA_TRY(event_name(call.args));
        // Delivered after the emitting call has been answered, as native events are.
        m_hub.emit(event, call.args.contains("payload") ? call.args["payload"] : Json(nullptr));
        return Json(nullptr);
    }
    return command_not_found(fmt::format("plugin:event|{}", call.command));
}

} // namespace hostra
