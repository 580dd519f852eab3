#pragma once

#include "hostra/app_handle.h"
#include "hostra/json.h"
#include "hostra/page_callbacks.h"
#include "hostra/plugin.h"
#include "hostra/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostra {

// Where a call came from: the document the calling web view shows, its window, and
// the origin of the document that made the call (set by the browser, not by the page).
struct CallOrigin {
    std::string document_uri;
    std::string window_label;
    std::string caller_origin;
};

// The page's own origin. Only a document served from it may use the bridge.
inline constexpr std::string_view local_origin = "hostra://localhost";
bool is_local_document(std::string_view document_uri);

// The application's command handler: false when the name is not one of its commands;
// otherwise it answers, once, on the main thread, before it returns or later.
using OwnCommandHandler = std::function<bool(std::string_view command, const Json& args, const Answer& answer)>;
// The permission set's decision for a platform command ("plugin:<name>|<command>"):
// refused, or allowed with the scope that limits which addresses the command may reach.
using PermissionCheck = std::function<Result<UrlScope>(std::string_view command_key, const CallOrigin& origin)>;

// Routes one call from the page: own commands to the application's handler, plugin
// commands through the permission check to their plugin. Main thread only.
class BridgeRouter {
public:
    BridgeRouter(OwnCommandHandler own_commands, PermissionCheck permissions)
        : m_own_commands(std::move(own_commands))
        , m_permissions(std::move(permissions))
    {
    }

    void add_plugin(std::unique_ptr<Plugin> plugin) { m_plugins.push_back(std::move(plugin)); }
    const std::vector<std::unique_ptr<Plugin>>& plugins() const { return m_plugins; }
    Plugin* find_plugin(std::string_view name) const;

    // Most commands are answered before this returns.
    void route(std::string_view command, const Json& args, const CallOrigin& origin, AppHandle& app, Window& window,
               PageCallbacks& page, const Answer& answer);

private:
    OwnCommandHandler m_own_commands;
    PermissionCheck m_permissions;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
};

Error command_not_found(std::string_view command);

} // namespace hostra
