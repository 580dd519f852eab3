#pragma once

#include "hostra/permissions/permission_set.h"
#include "hostra/result.h"

#include <string_view>
#include <vector>

namespace hostra {

// Where the page that sent a command was loaded from.
enum class PageOrigin { LocalPage, RemotePage };

// The application's own page is the one served from the framework's scheme; every
// other address (including look-alikes such as another port or a user name) is remote.
inline constexpr std::string_view local_page_scheme = "hostra";
inline constexpr std::string_view local_page_host = "localhost";
PageOrigin origin_of_page(std::string_view page_url);

struct CommandAccess {
    // For the plugin to apply to every address it is asked to reach: the command
    // scopes of the grants that applied, then the plugin's global scope, if any.
    std::vector<ScopeRecord> scopes;
};

// Decides whether the page may run a platform command ("plugin:<plugin>|<command>")
// in the window with this label. A grant applies when its context admits the origin
// and one of its window globs matches the label; an applying deny grant wins. The
// error is the refusal text the page's promise rejects with.
Result<CommandAccess> check_command(const PermissionSet& permissions, std::string_view command_key,
                                    PageOrigin origin, std::string_view window_label);

} // namespace hostra
