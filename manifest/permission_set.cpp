/*
 * Turns one static table of plugin commands into the PermissionSet that says what the page may
 * call. For each command, build_permission_set catalogues an allow and a deny permission, then
 * adds as many grants as the table asks for, under a key made from the plugin and command names.
 * The catalogue thus also lists commands that are not granted, while allowed_commands holds only
 * granted ones. Scopes, the lists of address patterns, are kept apart: commands refer to theirs by
 * number, and the opener plugin has one under its name.
 */
#include "manifest/permission_set.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef TIDE_MAKER_DOMAIN
#error "TIDE_MAKER_DOMAIN must name the domain that serves the backend"
#endif

namespace tide::manifest {

namespace {

using hostra::CommandGrant;
using hostra::Json;
using hostra::Permission;
using hostra::PermissionSet;
using hostra::ScopeRecord;

// Every command of a plugin, with how many grants the page holds for it (0: not
// permitted). A command with a scope has one more grant, which carries that scope.
struct CommandRow {
    std::string_view name;
    int unscoped_grants;
    // Key into command_scopes; a value here adds one grant to unscoped_grants. {"fetch", 1, 1}
    // therefore means two grants: one without a scope and one with scope 1.
    std::optional<std::uint64_t> scope = std::nullopt;
};

struct PluginRows {
    std::string_view catalogue_key;
    std::vector<CommandRow> commands;
};

// Built on the first call and kept for the rest of the run, so callers can hold the reference.
const std::vector<PluginRows>& plugin_rows()
{
    // A row decides everything for its command: changing a 0 to 1 grants it to the page, and a
    // command left out gets neither a catalogue entry nor a grant.
    static const std::vector<PluginRows> rows{
        {"autostart", {{"disable", 0}, {"enable", 0}, {"is_enabled", 0}}},
        {"clipboard-manager",
         {{"read_text", 1}, {"write_text", 1}, {"clear", 0}, {"read_image", 0}, {"write_html", 0},
          {"write_image", 0}}},
        {"core", {}},
        {"core:app",
         {{"bundle_type", 1}, {"identifier", 1}, {"name", 1}, {"register_listener", 1}, {"remove_listener", 1},
          {"hostra_version", 1}, {"version", 1}, {"app_hide", 0}, {"app_show", 0}, {"default_window_icon", 0},
          {"fetch_data_store_identifiers", 0}, {"remove_data_store", 0}, {"set_app_theme", 0},
          {"set_dock_visibility", 0}}},
        {"core:event", {{"emit", 3}, {"emit_to", 2}, {"listen", 3}, {"unlisten", 2}}},
        {"core:image", {{"from_bytes", 1}, {"from_path", 1}, {"new", 1}, {"rgba", 1}, {"size", 1}}},
        {"core:menu",
         {{"append", 2}, {"create_default", 2}, {"get", 2}, {"insert", 2}, {"is_checked", 2}, {"is_enabled", 2},
          {"items", 2}, {"new", 2}, {"popup", 2}, {"prepend", 2}, {"remove", 2}, {"remove_at", 2},
          {"set_accelerator", 2}, {"set_as_app_menu", 2}, {"set_as_help_menu_for_nsapp", 2},
          {"set_as_window_menu", 2}, {"set_as_windows_menu_for_nsapp", 2}, {"set_checked", 2},
          {"set_enabled", 2}, {"set_icon", 2}, {"set_text", 2}, {"text", 2}}},
        {"core:path",
         {{"basename", 1}, {"dirname", 1}, {"extname", 1}, {"is_absolute", 1}, {"join", 1}, {"normalize", 1},
          {"resolve", 1}, {"resolve_directory", 1}}},
        {"core:resources", {{"close", 1}}},
        {"core:tray",
         {{"get_by_id", 2}, {"new", 2}, {"remove_by_id", 2}, {"set_icon", 2}, {"set_icon_as_template", 2},
          {"set_menu", 2}, {"set_show_menu_on_left_click", 2}, {"set_temp_dir_path", 2}, {"set_title", 2},
          {"set_tooltip", 2}, {"set_visible", 2}}},
        {"core:webview",
         {{"get_all_webviews", 1}, {"internal_toggle_devtools", 1}, {"webview_position", 1}, {"webview_size", 1},
          {"clear_all_browsing_data", 0}, {"create_webview", 0}, {"create_webview_window", 0}, {"print", 0},
          {"reparent", 0}, {"set_webview_auto_resize", 0}, {"set_webview_background_color", 0},
          {"set_webview_focus", 0}, {"set_webview_position", 0}, {"set_webview_size", 0}, {"set_webview_zoom", 0},
          {"webview_close", 0}, {"webview_hide", 0}, {"webview_show", 0}}},
        // The window queries, placement and visibility the page needs; nothing that
        // changes the window's style, stacking or input handling.
        {"core:window",
         {{"available_monitors", 2}, {"center", 1}, {"close", 1}, {"current_monitor", 2}, {"cursor_position", 1},
          {"get_all_windows", 1}, {"hide", 1}, {"inner_position", 1}, {"inner_size", 2},
          {"internal_toggle_maximize", 1}, {"is_always_on_top", 1}, {"is_closable", 1}, {"is_decorated", 1},
          {"is_enabled", 1}, {"is_focused", 1}, {"is_fullscreen", 1}, {"is_maximizable", 1}, {"is_maximized", 1},
          {"is_minimizable", 1}, {"is_minimized", 1}, {"is_resizable", 1}, {"is_visible", 1},
          {"monitor_from_point", 1}, {"outer_position", 1}, {"outer_size", 1}, {"primary_monitor", 1},
          {"scale_factor", 1}, {"set_focus", 1}, {"set_position", 1}, {"set_size", 1}, {"show", 1}, {"theme", 1},
          {"title", 1},
          {"create", 0}, {"destroy", 0}, {"maximize", 0}, {"minimize", 0}, {"request_user_attention", 0},
          {"set_always_on_bottom", 0}, {"set_always_on_top", 0}, {"set_background_color", 0},
          {"set_badge_count", 0}, {"set_badge_label", 0}, {"set_closable", 0}, {"set_content_protected", 0},
          {"set_cursor_grab", 0}, {"set_cursor_icon", 0}, {"set_cursor_position", 0}, {"set_cursor_visible", 0},
          {"set_decorations", 0}, {"set_effects", 0}, {"set_enabled", 0}, {"set_focusable", 0},
          {"set_fullscreen", 0}, {"set_icon", 0}, {"set_ignore_cursor_events", 0}, {"set_max_size", 0},
          {"set_maximizable", 0}, {"set_min_size", 0}, {"set_minimizable", 0}, {"set_overlay_icon", 0},
          {"set_progress_bar", 0}, {"set_resizable", 0}, {"set_shadow", 0}, {"set_simple_fullscreen", 0},
          {"set_size_constraints", 0}, {"set_skip_taskbar", 0}, {"set_theme", 0}, {"set_title", 0},
          {"set_title_bar_style", 0}, {"set_visible_on_all_workspaces", 0}, {"start_dragging", 0},
          {"start_resize_dragging", 0}, {"toggle_maximize", 0}, {"unmaximize", 0}, {"unminimize", 0}}},
        {"deep-link", {{"get_current", 0}, {"is_registered", 0}, {"register", 0}, {"unregister", 0}}},
        {"global-shortcut",
         {{"is_registered", 1}, {"register", 1}, {"unregister", 1}, {"register_all", 0}, {"unregister_all", 0}}},
        // Registered but unused: the page fetches with the web view's own networking.
        {"http",
         {{"fetch", 1, 1}, {"fetch_cancel", 1, 2}, {"fetch_cancel_body", 1, 5}, {"fetch_read_body", 1, 4},
          {"fetch_send", 1, 3}}},
        {"opener", {{"open_url", 1}, {"reveal_item_in_dir", 1}, {"open_path", 0}}},
        {"shell", {{"open", 2}, {"execute", 0}, {"kill", 0}, {"spawn", 0}, {"stdin_write", 0}}},
        {"store",
         {{"clear", 1}, {"delete", 1}, {"entries", 1}, {"get", 1}, {"get_store", 1}, {"has", 1}, {"keys", 1},
          {"length", 1}, {"load", 1}, {"reload", 1}, {"reset", 1}, {"save", 1}, {"set", 1}, {"values", 1}}},
    };
    return rows;
}

Json url_entry(std::string_view pattern) { return Json{{"url", pattern}}; }

// The fetch bridge may reach a development server on this machine and the maker's
// own HTTPS services; nothing else.
ScopeRecord http_scope()
{
    // Must be the bare domain, without scheme or path, since both are added here. The domain
    // itself and its subdomains get separate entries.
    constexpr std::string_view maker_domain = TIDE_MAKER_DOMAIN;
    return ScopeRecord{
        .allow = {url_entry("http://localhost:*"), url_entry("https://" + std::string(maker_domain) + "/*"),
                  url_entry("https://*." + std::string(maker_domain) + "/*")},
        .deny = {},
    };
}

// Used twice by build_permission_set, as the plugin's global scope and in a catalogue entry, so
// that both list the same address patterns.
ScopeRecord opener_scope()
{
    return ScopeRecord{
        .allow = {url_entry("mailto:*"), url_entry("tel:*"), url_entry("http://*"), url_entry("https://*")},
        .deny = {},
    };
}

// Built-in plugins are catalogued as "core:<name>" but commands name them bare.
std::string_view command_plugin_name(std::string_view catalogue_key)
{
    // "core:window" becomes "window", while "http" passes unchanged. Plain "core" has no colon and
    // is kept whole.
    constexpr std::string_view core_prefix = "core:";
    return catalogue_key.starts_with(core_prefix) ? catalogue_key.substr(core_prefix.size()) : catalogue_key;
}

// Permission names use hyphens where command names use underscores: read_text becomes read-text.
// Only the catalogue names go through here; grant keys and command lists keep the underscores.
std::string hyphenated(std::string_view command)
{
    std::string name(command);
    for (char& ch : name) {
        if (ch == '_')
            ch = '-';
    }
    return name;
}

// "core:window" and "set_size" give "plugin:window|set_size". Since the prefix is gone, a plugin
// called "window" outside core would share the same keys.
std::string command_key(std::string_view catalogue_key, std::string_view command)
{
    return "plugin:" + std::string(command_plugin_name(catalogue_key)) + "|" + std::string(command);
}

// The pattern has to match the label that main_window in app_manifest.cpp sets. Without a scope
// this is a plain grant; a number ties it to a record in command_scopes.
CommandGrant grant_for_main_window(std::optional<std::uint64_t> scope)
{
    return CommandGrant{
        .context = hostra::GrantContext::LocalPage,
        .window_patterns = {"main"},
        .scope = scope,
    };
}

} // namespace

hostra::PermissionSet build_permission_set()
{
    PermissionSet permissions;
    for (const auto& plugin : plugin_rows()) {
        // Indexing creates the entry, so a plugin without commands, such as core, still appears
        // with an empty list.
        auto& catalogue = permissions.catalogue[std::string(plugin.catalogue_key)];
        for (const auto& command : plugin.commands) {
            const std::string permission = hyphenated(command.name);
            // Both permissions are catalogued before the grant count is looked at, so a command
            // with 0 grants is still described.
            catalogue.push_back(Permission{.name = "allow-" + permission,
                                           .allowed_commands = {std::string(command.name)},
                                           .denied_commands = {},
                                           .scope = {}});
            catalogue.push_back(Permission{.name = "deny-" + permission,
                                           .allowed_commands = {},
                                           .denied_commands = {std::string(command.name)},
                                           .scope = {}});

            const int grant_count = command.unscoped_grants + (command.scope ? 1 : 0);
            // Skipping here keeps ungranted commands out of allowed_commands, where indexing would
            // insert a key with an empty list. For autostart's enable the sum is 0 + 0 and it
            // stops here; fetch has 1 + 1 and goes on.
            if (grant_count == 0)
                continue;
            auto& grants = permissions.allowed_commands[command_key(plugin.catalogue_key, command.name)];
            // The same grant is added repeatedly, so emit ends up with three equal entries.
            for (int i = 0; i < command.unscoped_grants; ++i)
                grants.push_back(grant_for_main_window(std::nullopt));
            // The scoped grant comes after the plain ones. emplace leaves an existing record in
            // place, so a scope number repeated in the table would reuse the first record.
            if (command.scope) {
                grants.push_back(grant_for_main_window(command.scope));
                // Only the fetch bridge's commands carry scopes, and they all share one.
                permissions.command_scopes.emplace(*command.scope, http_scope());
            }
        }
    }

    // Keyed by the plugin's name rather than by a number, so no single grant refers to it.
    permissions.global_scopes.emplace("opener", opener_scope());
    // Appended after the loop's six entries for opener, an allow and a deny for each of its three
    // commands. It names no command and carries only the scope.
    permissions.catalogue["opener"].push_back(
        Permission{.name = "allow-default-urls", .allowed_commands = {}, .denied_commands = {}, .scope = opener_scope()});
    return permissions;
}

} // namespace tide::manifest
