#pragma once

#include "hostra/permissions/scope.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hostra {

// Where a grant applies. The only context in use is the application's own page,
// served from the embedded assets; a page from any other address gets nothing.
enum class GrantContext { LocalPage };

struct CommandGrant {
    GrantContext context = GrantContext::LocalPage;
    // Globs matched against the calling window's label.
    std::vector<std::string> window_patterns;
    // Key into PermissionSet::command_scopes; a grant without one adds no scope.
    std::optional<std::uint64_t> scope;

    bool operator==(const CommandGrant&) const = default;
};

// One entry of a plugin's permission catalogue: what it would allow or deny if it
// were granted while the program runs. Nothing is granted that way, so this is data.
struct Permission {
    std::string name;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    ScopeRecord scope;
};

// The resolved permissions of the web content, fixed at start. Command keys read
// "plugin:<plugin>|<command>"; the framework's own plugins appear without "core:".
struct PermissionSet {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_commands;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_commands;
    std::map<std::uint64_t, ScopeRecord> command_scopes;
    // Applies to every command of the plugin named by the key, whatever grant let it in.
    std::map<std::string, ScopeRecord, std::less<>> global_scopes;
    // Catalogue key (for example "core:window" or "opener") to the plugin's permissions.
    std::map<std::string, std::vector<Permission>, std::less<>> catalogue;
};

} // namespace hostra
