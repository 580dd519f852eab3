#include "hostra/plugins/event_plugin.h"

#include "hostra/bridge_router.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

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

// A callback or listener id: a non-negative integer.
std::optional<std::uint32_t> id_at(const Json& args, const char* key)
{
    if (!args.contains(key) || !args[key].is_number_integer() || args[key].get<std::int64_t>() < 0)
        return std::nullopt;
    return args[key].get<std::uint32_t>();
}

} // namespace

Result<Json> EventPlugin::invoke(const PluginCall& call)
{
    if (call.command == "listen") {
        auto event = HOSTRA_TRY(event_name(call.args));
        auto handler = id_at(call.args, "handler");
        if (!handler)
            return make_error("missing handler");
        return Json(m_hub.listen(event, *handler));
    }
    if (call.command == "unlisten") {
        auto event = HOSTRA_TRY(event_name(call.args));
        auto event_id = id_at(call.args, "eventId");
        if (!event_id)
            return make_error("missing eventId");
        m_hub.unlisten(event, *event_id);
        return Json(nullptr);
    }
    if (call.command == "emit" || call.command == "emit_to") {
        auto event = HOSTRA_TRY(event_name(call.args));
        // Delivered to the listeners before the emitting call is answered.
        m_hub.emit(event, call.args.contains("payload") ? call.args["payload"] : Json(nullptr));
        return Json(nullptr);
    }
    return command_not_found(fmt::format("plugin:event|{}", call.command));
}

} // namespace hostra
