#include "hostra/bridge_router.h"

#include <fmt/format.h>

namespace hostra {

namespace {

constexpr std::string_view plugin_prefix = "plugin:";

} // namespace

Error command_not_found(std::string_view command) { return make_error(fmt::format("Command {} not found", command)); }

bool is_local_document(std::string_view document_uri)
{
    if (!document_uri.starts_with(local_origin))
        return false;
    std::string_view rest = document_uri.substr(local_origin.size());
    // "hostra://localhost.evil/…" or "hostra://localhost:1/…" are other origins.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

Plugin* BridgeRouter::find_plugin(std::string_view name) const
{
    for (const auto& plugin : m_plugins) {
        if (plugin->name() == name)
            return plugin.get();
    }
    return nullptr;
}

void BridgeRouter::route(std::string_view command, const Json& args, const CallOrigin& origin, AppHandle& app,
                         Window& window, PageCallbacks& page, const Answer& answer)
{
    // The own commands type text into other applications and overwrite the stored
    // login, so no document but our own page may reach any command at all: neither in
    // the window nor as the caller.
    if (!is_local_document(origin.document_uri) || !is_local_document(origin.caller_origin))
        return answer(make_error(fmt::format("{} is not allowed for a page outside the application", command)));

    if (!command.starts_with(plugin_prefix)) {
        if (!m_own_commands(command, args, answer))
            answer(command_not_found(command));
        return;
    }

    auto scope = m_permissions(command, origin);
    if (!scope)
        return answer(std::move(scope).take_error());

    std::string_view rest = command.substr(plugin_prefix.size());
    auto separator = rest.find('|');
    Plugin* plugin = separator == std::string_view::npos ? nullptr : find_plugin(rest.substr(0, separator));
    if (!plugin)
        return answer(command_not_found(command));
    plugin->invoke_async(PluginCall {rest.substr(separator + 1), args, app, window, page, *scope}, answer);
}

} // namespace hostra
