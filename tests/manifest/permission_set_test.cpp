/*
 * Pins the complete content of the set that build_permission_set returns: which commands are
 * allowed and by how many grants, which scopes they refer to, and the catalogue of named
 * permissions behind them. The expected grant counts come from a compact table of words that is
 * expanded into full command keys. Commands are written with underscores under short plugin names
 * in the grants, but with hyphens and sometimes a core: prefix in the catalogue, and one test
 * translates between the two. Any permission added or removed has to be reflected in these tables.
 */
#include "manifest/permission_set.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>

namespace tide::manifest {
namespace {

using hostra::Json;
using hostra::PermissionSet;
using hostra::ScopeRecord;

// Taken from a build definition, so the expected scope patterns follow the configured build.
const std::string maker_domain = TIDE_TEST_MAKER_DOMAIN;

// Splits at any run of whitespace, so repeated or trailing blanks produce no empty words.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream stream(text);
    return {std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
}

// The commands window "main" may call, by plugin as the command key names it, and
// every command whose grant count is not one.
std::map<std::string, int> expected_grant_counts()
{
    // Adjacent string literals are joined by the compiler with nothing in between, so each
    // continued line has to end in a blank. Without it the last name of one line and the first of
    // the next would fuse into one command.
    const std::map<std::string, std::string> permitted{
        {"app", "bundle_type identifier name register_listener remove_listener hostra_version version"},
        {"event", "emit emit_to listen unlisten"},
        {"image", "from_bytes from_path new rgba size"},
        {"menu", "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
                 "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
                 "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
        {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
        {"resources", "close"},
        {"tray", "get_by_id new remove_by_id set_icon set_icon_as_template set_menu set_show_menu_on_left_click "
                 "set_temp_dir_path set_title set_tooltip set_visible"},
        {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
        {"window", "available_monitors center close current_monitor cursor_position get_all_windows hide "
                   "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated "
                   "is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
                   "is_resizable is_visible monitor_from_point outer_position outer_size primary_monitor "
                   "scale_factor set_focus set_position set_size show theme title"},
        {"clipboard-manager", "read_text write_text"},
        {"global-shortcut", "is_registered register unregister"},
        {"http", "fetch fetch_cancel fetch_cancel_body fetch_read_body fetch_send"},
        {"opener", "open_url reveal_item_in_dir"},
        {"shell", "open"},
        {"store", "clear delete entries get get_store has keys length load reload reset save set values"},
    };
    std::map<std::string, int> counts;
    for (const auto& [plugin, commands] : permitted) {
        // The base count holds for a whole plugin: two grants for each menu, tray and http
        // command, one for the others. The exceptions follow below.
        const int grants = (plugin == "menu" || plugin == "tray" || plugin == "http") ? 2 : 1;
        for (const auto& command : words(commands))
            counts["plugin:" + plugin + "|" + command] = grants;
    }
    // at() throws for an unknown key, so a misspelt exception fails loudly. With the index
    // operator it would quietly add a command to the expectation.
    for (const char* key : {"plugin:event|emit", "plugin:event|listen"})
        counts.at(key) = 3;
    for (const char* key : {"plugin:event|emit_to", "plugin:event|unlisten", "plugin:shell|open",
                            "plugin:window|available_monitors", "plugin:window|current_monitor",
                            "plugin:window|inner_size"})
        counts.at(key) = 2;
    return counts;
}

TEST(PermissionSet, Holds122CommandsWith170GrantsAsListed)
{
    const PermissionSet permissions = build_permission_set();
    std::map<std::string, int> actual;
    int total = 0;
    // Gathers the count per command and the sum in one pass. The sum follows from the table: 122
    // commands with one grant each, 38 more for menu, tray and http, 4 more for the two event
    // commands with three grants, and 6 for those raised to two, which makes 170.
    for (const auto& [key, grants] : permissions.allowed_commands) {
        actual[key] = static_cast<int>(grants.size());
        total += static_cast<int>(grants.size());
    }
    EXPECT_EQ(actual.size(), 122u);
    EXPECT_EQ(total, 170);
    // Comparing the maps finds what the two totals could hide, such as one command replaced by
    // another.
    EXPECT_EQ(actual, expected_grant_counts());
    // Nothing is refused by a deny entry in this set; a command outside the table is refused
    // because it has no grant.
    EXPECT_TRUE(permissions.denied_commands.empty());
}

TEST(PermissionSet, EveryGrantIsForTheLocalPageInWindowMain)
{
    for (const auto& [key, grants] : build_permission_set().allowed_commands) {
        for (const auto& grant : grants) {
            EXPECT_EQ(grant.context, hostra::GrantContext::LocalPage) << key;
            EXPECT_EQ(grant.window_patterns, std::vector<std::string>{"main"}) << key;
            // The http commands are left out because their second grant does carry a scope, which
            // the next test examines.
            if (!key.starts_with("plugin:http|")) {
                EXPECT_FALSE(grant.scope.has_value()) << key;
            }
        }
    }
}

TEST(PermissionSet, FetchCommandsCarryTheirScopeOnTheSecondGrant)
{
    const PermissionSet permissions = build_permission_set();
    // Pairs each fetch command with the number its grant must hold. The numbers are keys into
    // command_scopes, so grants and records have to be renumbered together.
    const std::pair<const char*, std::uint64_t> scoped[] = {
        {"plugin:http|fetch", 1},           {"plugin:http|fetch_cancel", 2}, {"plugin:http|fetch_send", 3},
        {"plugin:http|fetch_read_body", 4}, {"plugin:http|fetch_cancel_body", 5},
    };
    for (const auto& [key, scope] : scoped) {
        const auto& grants = permissions.allowed_commands.at(key);
        // Fatal, because both grants are read by index below.
        ASSERT_EQ(grants.size(), 2u) << key;
        EXPECT_FALSE(grants[0].scope.has_value()) << key;
        EXPECT_EQ(grants[1].scope, scope) << key;
    }

    // All five scopes are expected to hold this same record: localhost over http with any port,
    // the domain itself over https, and its subdomains through a pattern of their own, since the
    // bare domain has no leading dot to match it.
    const ScopeRecord http{
        .allow = {Json{{"url", "http://localhost:*"}}, Json{{"url", "https://" + maker_domain + "/*"}},
                  Json{{"url", "https://*." + maker_domain + "/*"}}},
        .deny = {},
    };
    // Collects the numbers met in the loop. Without the comparison at the end, a set that lacked a
    // scope, or had none, would pass the record check.
    std::set<std::uint64_t> numbers;
    for (const auto& [number, record] : permissions.command_scopes) {
        numbers.insert(number);
        EXPECT_EQ(record, http) << "scope " << number;
    }
    EXPECT_EQ(numbers, (std::set<std::uint64_t>{1, 2, 3, 4, 5}));
}

TEST(PermissionSet, OpenerHasTheOnlyGlobalScope)
{
    const PermissionSet permissions = build_permission_set();
    ASSERT_EQ(permissions.global_scopes.size(), 1u);
    const ScopeRecord expected{
        .allow = {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}}, Json{{"url", "http://*"}},
                  Json{{"url", "https://*"}}},
        .deny = {},
    };
    // at() throws if the one global scope is stored under another plugin name, so this line checks
    // the key as well as the record.
    EXPECT_EQ(permissions.global_scopes.at("opener"), expected);
}

TEST(PermissionSet, CatalogueListsAllowAndDenyForEveryCommandOfEighteenPlugins)
{
    const PermissionSet permissions = build_permission_set();
    // Counts catalogue entries, not commands: an allow and a deny entry for each command, so the
    // five http commands give 10. The odd 7 of the opener leaves room for allow-default-urls,
    // which belongs to no command. The plain core plugin is listed with no entries and still has
    // to be present.
    const std::map<std::string, std::size_t> expected_counts{
        {"autostart", 6},     {"clipboard-manager", 12}, {"core", 0},        {"core:app", 28},
        {"core:event", 8},    {"core:image", 10},        {"core:menu", 44},  {"core:path", 16},
        {"core:resources", 2}, {"core:tray", 22},        {"core:webview", 36}, {"core:window", 152},
        {"deep-link", 8},     {"global-shortcut", 10},   {"http", 10},       {"opener", 7},
        {"shell", 10},        {"store", 28},
    };
    std::map<std::string, std::size_t> actual_counts;
    std::size_t total = 0;
    for (const auto& [plugin, entries] : permissions.catalogue) {
        actual_counts[plugin] = entries.size();
        total += entries.size();
        // A fresh set for each plugin, because names need to be unique only within one plugin.
        // insert reports false when the name was already there.
        std::set<std::string> names;
        for (const auto& entry : entries)
            EXPECT_TRUE(names.insert(entry.name).second) << plugin << " lists " << entry.name << " twice";
    }
    EXPECT_EQ(actual_counts, expected_counts);
    EXPECT_EQ(total, 409u);

    // Looks for a permission by name. An unknown plugin makes at() throw instead of returning
    // false, so a wrong plugin key is not mistaken for an absent permission.
    auto has = [&](const std::string& plugin, const std::string& name) {
        const auto& entries = permissions.catalogue.at(plugin);
        return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.name == name; });
    };
    // Permitted and refused commands alike are catalogued.
    for (const char* name : {"allow-set-size", "deny-set-size", "allow-set-always-on-top", "deny-start-dragging"})
        EXPECT_TRUE(has("core:window", name)) << name;
    EXPECT_TRUE(has("core:app", "allow-hostra-version"));
    EXPECT_TRUE(has("deep-link", "allow-register"));
    EXPECT_TRUE(has("shell", "deny-stdin-write"));
    EXPECT_TRUE(has("opener", "allow-default-urls"));

    // Every permitted command has its pair under its plugin's catalogue key.
    for (const auto& [key, grants] : permissions.allowed_commands) {
        // Takes the name between the 7 characters of "plugin:" and the bar. In
        // plugin:window|set_size the bar is at index 13, so 13 - 7 = 6 characters give window.
        const std::string plugin = key.substr(7, key.find('|') - 7);
        std::string command = key.substr(key.find('|') + 1);
        // Catalogue names use hyphens where command keys use underscores, so set_size is looked up
        // as allow-set-size and deny-set-size.
        std::replace(command.begin(), command.end(), '_', '-');
        // Built-in plugins are catalogued with a core: prefix that the command key lacks. The
        // plain name is tried first, so shell stays shell, while window is not found and becomes
        // core:window.
        const std::string catalogue_key = permissions.catalogue.count(plugin) ? plugin : "core:" + plugin;
        EXPECT_TRUE(has(catalogue_key, "allow-" + command)) << key;
        EXPECT_TRUE(has(catalogue_key, "deny-" + command)) << key;
    }
}

TEST(PermissionSet, DefaultUrlsPermissionGrantsTheOpenerScopeAndNoCommand)
{
    const PermissionSet permissions = build_permission_set();
    const auto& opener = permissions.catalogue.at("opener");
    // The entry is found by name and not by position, so the order of the catalogue can change
    // freely.
    const auto entry = std::find_if(opener.begin(), opener.end(),
                                    [](const auto& permission) { return permission.name == "allow-default-urls"; });
    // Fatal, since the end iterator must not be dereferenced below.
    ASSERT_NE(entry, opener.end());
    EXPECT_TRUE(entry->allowed_commands.empty());
    EXPECT_TRUE(entry->denied_commands.empty());
    // The catalogue entry and the active global scope have to hold equal records, so a change to
    // the opener's patterns must be made in both.
    EXPECT_EQ(entry->scope, permissions.global_scopes.at("opener"));
}

} // namespace
} // namespace tide::manifest
