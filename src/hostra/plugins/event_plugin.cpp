#include "hostra/plugins/event_plugin.h"

#include "hostra/bridge_router.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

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

// A callback or listener id: an integer that fits in 32 bits without sign. A larger
// one is refused rather than cut down to a smaller id that may belong to another.
Result<std::uint32_t> id_at(const Json& args, const char* key)
{
    if (!args.contains(key) || !args[key].is_number_integer())
        return make_error(fmt::format("missing {}", key));
    const Json& id = args[key];
    const bool in_range = id.is_number_unsigned() ? id.get<std::uint64_t>() <= UINT32_MAX
                                                  : id.get<std::int64_t>() >= 0 && id.get<std::int64_t>() <= UINT32_MAX;
    if (!in_range)
        return make_error(fmt::format("invalid {}: {} is not an id from 0 to {}", key, id.dump(), UINT32_MAX));
    return std::uint32_t(id.get<std::uint64_t>());
}

} // namespace

Result<Json> EventPlugin::invoke(const PluginCall& call)
{
    if (call.command == "listen") {
        auto event = HOSTRA_TRY(event_name(call.args));
        auto handler = HOSTRA_TRY(id_at(call.args, "handler"));
        return Json(m_hub.listen(event, handler));
    }
    if (call.command == "unlisten") {
        auto event = HOSTRA_TRY(event_name(call.args));
        auto event_id = HOSTRA_TRY(id_at(call.args, "eventId"));
        m_hub.unlisten(event, event_id);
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
