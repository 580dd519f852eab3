/*
 * Decides whether a page may run a command, and gathers the scopes that then limit it. Deny grants
 * are looked at first, then the allow grants, and both go through the same test of page origin and
 * window label. A command with no entry among the allowed ones is refused. On success the caller
 * receives scope records it still has to apply, since no address is checked here.
 */
#include "hostra/permissions/permission_check.h"

#include "hostra/permissions/glob.h"
#include "hostra/permissions/url.h"

#include <fmt/format.h>

#include <algorithm>

namespace hostra {

namespace {

// There is no default case, so a compiler can warn when a new context is not handled; a value
// outside the enum admits nothing.
bool context_admits(GrantContext context, PageOrigin origin)
{
    switch (context) {
    case GrantContext::LocalPage:
        return origin == PageOrigin::LocalPage;
    }
    return false;
}

bool window_matches(const CommandGrant& grant, std::string_view window_label)
{
    // A grant without patterns matches no window.
    return std::any_of(grant.window_patterns.begin(), grant.window_patterns.end(),
                       [&](const std::string& pattern) { return glob_matches(pattern, window_label); });
}

bool applies(const CommandGrant& grant, PageOrigin origin, std::string_view window_label)
{
    return context_admits(grant.context, origin) && window_matches(grant, window_label);
}

// "plugin:opener|open_url" -> "opener".
std::string_view plugin_of(std::string_view command_key)
{
    constexpr std::string_view prefix = "plugin:";
    if (!command_key.starts_with(prefix))
        return {};
    command_key.remove_prefix(prefix.size());
    // Without a "|" find() returns npos, and substr() then yields the whole rest.
    return command_key.substr(0, command_key.find('|'));
}

} // namespace

PageOrigin origin_of_page(std::string_view page_url)
{
    const auto url = parse_url(page_url);
    if (url && url->scheme == local_page_scheme && url->host == local_page_host && url->port.empty()
        && url->username.empty() && url->password.empty())
        return PageOrigin::LocalPage;
    return PageOrigin::RemotePage;
}

Result<CommandAccess> check_command(const PermissionSet& permissions, std::string_view command_key,
                                    PageOrigin origin, std::string_view window_label)
{
    // One applying deny grant is enough, whatever the allow grants say. A deny grant for another
    // window leaves the decision to the code below.
    if (const auto denied = permissions.denied_commands.find(command_key);
        denied != permissions.denied_commands.end()) {
        const auto& grants = denied->second;
        if (std::any_of(grants.begin(), grants.end(),
                        [&](const CommandGrant& grant) { return applies(grant, origin, window_label); }))
            return make_error(fmt::format("command {} denied by the permission set", command_key));
    }

    const auto allowed = permissions.allowed_commands.find(command_key);
    if (allowed == permissions.allowed_commands.end())
        return make_error(fmt::format("command {} not allowed by the permission set", command_key));

    CommandAccess access;
    bool any_applies = false;
    // Kept apart from any_applies only to choose the refusal text. For a local page in window
    // "settings" and a single grant for "main", this becomes true and any_applies stays false, so
    // the error names the window.
    bool any_admits_origin = false;
    for (const auto& grant : allowed->second) {
        any_admits_origin = any_admits_origin || context_admits(grant.context, origin);
        if (!applies(grant, origin, window_label))
            continue;
        // The loop goes on after a match, because every applying grant may add a scope.
        any_applies = true;
        if (!grant.scope)
            continue;
        // A grant whose scope record is missing has nothing to add.
        if (const auto scope = permissions.command_scopes.find(*grant.scope); scope != permissions.command_scopes.end())
            access.scopes.push_back(scope->second);
    }
    // Tested first, because a page of the wrong origin fails both tests and should get the origin
    // message.
    if (!any_admits_origin)
        return make_error(fmt::format("command {} not allowed by the permission set: the calling page is not the "
                                      "application's own",
                                      command_key));
    if (!any_applies)
        return make_error(fmt::format("command {} not allowed by the permission set for window \"{}\"", command_key,
                                      window_label));

    // Reached only once a grant has applied, so a global scope never lets a command in by itself.
    if (const auto global = permissions.global_scopes.find(plugin_of(command_key));
        global != permissions.global_scopes.end())
        access.scopes.push_back(global->second);
    return access;
}

} // namespace hostra
