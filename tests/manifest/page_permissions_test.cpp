// The page's permission set as the command bridge applies it.
#include "hostra/permissions/permission_check.h"
#include "manifest/permission_set.h"

#include <gtest/gtest.h>

#include <string>

namespace tide::manifest {
namespace {

using hostra::PageOrigin;
using hostra::check_command;
using hostra::scope_allows_url;

// The domain comes from a build definition, so the expected addresses follow the configured build.
const std::string maker_domain = TIDE_TEST_MAKER_DOMAIN;

// Runs the real permission set through check_command, the function that decides whether a page may
// send a command. GoogleTest creates a fresh fixture object for each test, so the set is rebuilt
// every time and no test sees another's state.
class PagePermissions : public ::testing::Test {
protected:
    const hostra::PermissionSet m_permissions = build_permission_set();

    // Reduces the check to yes or no. The defaults describe the ordinary caller, the local page in
    // window main, so a test names only what differs from that.
    bool allowed(const std::string& key, PageOrigin origin = PageOrigin::LocalPage, const std::string& label = "main")
    {
        return check_command(m_permissions, key, origin, label).ok();
    }

    // Returns the scope records that would accompany an allowed command. A refusal is recorded as
    // a failure but does not end the test, and an empty list is returned so that the value of a
    // failed result is never read.
    std::vector<hostra::ScopeRecord> scopes_of(const std::string& key)
    {
        auto access = check_command(m_permissions, key, PageOrigin::LocalPage, "main");
        EXPECT_TRUE(access.ok()) << key;
        return access.ok() ? access->scopes : std::vector<hostra::ScopeRecord>{};
    }
};

TEST_F(PagePermissions, EveryCommandThePageSendsIsAllowedInWindowMain)
{
    // Keys have the form plugin:name|command, and they are looked up without the core: prefix that
    // the catalogue uses for built-in plugins.
    for (const char* key :
         {"plugin:window|hide", "plugin:window|show", "plugin:window|center", "plugin:window|set_size",
          "plugin:window|set_position", "plugin:window|set_focus", "plugin:window|outer_position",
          "plugin:window|outer_size", "plugin:window|available_monitors", "plugin:event|listen",
          "plugin:event|unlisten", "plugin:event|emit", "plugin:clipboard-manager|read_text",
          "plugin:global-shortcut|register", "plugin:global-shortcut|unregister",
          "plugin:global-shortcut|is_registered", "plugin:shell|open"})
        EXPECT_TRUE(allowed(key)) << key;
}

TEST_F(PagePermissions, RefusesWhatTheSetLeavesOut)
{
    // Several of these sit next to a permitted command of the same plugin, such as register_all
    // beside register, which shows that permission is given per command and not per plugin. The
    // last rows are malformed or wrongly prefixed keys.
    for (const char* key :
         {"plugin:window|set_always_on_top", "plugin:window|set_ignore_cursor_events",
          "plugin:window|start_dragging", "plugin:window|set_decorations", "plugin:shell|execute",
          "plugin:shell|spawn", "plugin:shell|kill", "plugin:shell|stdin_write",
          "plugin:global-shortcut|register_all", "plugin:global-shortcut|unregister_all",
          "plugin:autostart|enable", "plugin:autostart|disable", "plugin:autostart|is_enabled",
          "plugin:deep-link|get_current", "plugin:deep-link|is_registered", "plugin:deep-link|register",
          "plugin:deep-link|unregister", "plugin:opener|open_path", "plugin:webview|create_webview_window",
          "plugin:app|default_window_icon",
          // Own commands and unknown names are no platform commands of the set.
          "enable_autostart_cmd", "plugin:window|", "plugin:core:window|set_size"})
        EXPECT_FALSE(allowed(key)) << key;
}

TEST_F(PagePermissions, RefusalNamesTheCommand)
{
    const auto refused = check_command(m_permissions, "plugin:window|set_always_on_top", PageOrigin::LocalPage, "main");
    ASSERT_FALSE(refused.ok());
    // The message ends without naming a window, because no grant exists for this command in any
    // window. A known command called from the wrong window gets a longer text.
    EXPECT_EQ(refused.error(), "command plugin:window|set_always_on_top not allowed by the permission set");
}

TEST_F(PagePermissions, OnlyWindowMainOfTheLocalPageHoldsGrants)
{
    EXPECT_TRUE(allowed("plugin:window|set_size", PageOrigin::LocalPage, "main"));
    // Near misses of main: another case, one letter more, one letter fewer, and empty. The pattern
    // holds no wildcard, so the label has to match exactly.
    for (const char* label : {"settings", "Main", "main2", "", "mai"})
        EXPECT_FALSE(allowed("plugin:window|set_size", PageOrigin::LocalPage, label)) << label;

    // Same command and label as the allowed call at the top of the test, with only the origin
    // changed, so the refusal can come from nothing else.
    const auto remote = check_command(m_permissions, "plugin:window|set_size", PageOrigin::RemotePage, "main");
    ASSERT_FALSE(remote.ok());
    EXPECT_NE(remote.error().find("plugin:window|set_size"), std::string::npos);
    // A remote page gets no command at all.
    for (const auto& [key, grants] : m_permissions.allowed_commands)
        EXPECT_FALSE(allowed(key, PageOrigin::RemotePage)) << key;
}

TEST_F(PagePermissions, OnlyTheFetchAndOpenerCommandsReceiveScopes)
{
    EXPECT_TRUE(scopes_of("plugin:window|set_size").empty());
    EXPECT_TRUE(scopes_of("plugin:shell|open").empty());
    // The fetch command has two grants but just one of them names a scope, so a single record
    // arrives.
    EXPECT_EQ(scopes_of("plugin:http|fetch").size(), 1u);
    // The number 5 is the scope number tied to fetch_cancel_body; looking the record up by it
    // checks that the command receives the record assigned to it.
    EXPECT_EQ(scopes_of("plugin:http|fetch_cancel_body"), std::vector{m_permissions.command_scopes.at(5)});
    // This command has no scope of its own. Its record comes from the global scope stored under
    // the plugin's name.
    EXPECT_EQ(scopes_of("plugin:opener|open_url"), std::vector{m_permissions.global_scopes.at("opener")});
}

TEST_F(PagePermissions, FetchBridgeReachesLocalhostOverHttpAndTheMakersDomainOverHttps)
{
    // Scopes are obtained the way a real call would obtain them, and each address is then tested
    // against that one list.
    const auto scopes = scopes_of("plugin:http|fetch");
    struct Case {
        std::string url;
        bool allowed;
    };
    // The allowed rows show that localhost may have any port or none, that host case is ignored,
    // that an explicit 443 equals the https default, and that subdomains may be several levels
    // deep. The refused rows change one part at a time: scheme, port, host or user name. When the
    // domain stands before an @ it is only a user name and the real host follows it, so that row
    // must fail. Text that does not parse as an address is refused too.
    const Case cases[] = {
        {"http://localhost/", true},
        {"http://localhost:1420/index.html", true},
        {"http://localhost:8787/auth/me?x=1", true},
        {"http://LOCALHOST:65535/a/b", true},
        {"https://" + maker_domain + "/", true},
        {"https://" + maker_domain + "/auth/refresh", true},
        {"https://" + maker_domain + ":443/styles", true},
        {"https://api." + maker_domain + "/ai/transform", true},
        {"https://eu.api." + maker_domain + "/projects", true},
        {"https://localhost/", false},
        {"https://localhost:8443/", false},
        {"http://" + maker_domain + "/", false},
        {"http://api." + maker_domain + "/", false},
        {"http://127.0.0.1:8787/", false},
        {"http://[::1]:8787/", false},
        {"https://" + maker_domain + ":8443/", false},
        {"https://evil" + maker_domain + "/", false},
        {"https://" + maker_domain + ".evil.com/", false},
        {"https://" + maker_domain + "@evil.com/", false},
        {"https://user@" + maker_domain + "/", false},
        {"http://localhost.evil.com/", false},
        {"https://example.com/", false},
        {"ws://localhost:1420/", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scope_allows_url(scopes, c.url), c.allowed) << c.url;
}

TEST_F(PagePermissions, OpenerOpensMailPhoneAndWebAddressesOnly)
{
    // These records come from the plugin's global scope, so the table tests the opener's address
    // patterns and not those of the fetch commands.
    const auto scopes = scopes_of("plugin:opener|open_url");
    struct Case {
        const char* url;
        bool allowed;
    };
    // Only the scheme decides here, so web rows with a port, a query or no path all pass, and an
    // upper-case scheme is accepted. The row with a tab inside the word javascript matters because
    // URL parsers that follow the WHATWG standard drop tabs, which would turn it into a script
    // address; it has to be refused like the plain form.
    const Case cases[] = {
        {"mailto:support@quillmarch.app", true},
        {"mailto:a@b.c?subject=Hello", true},
        {"tel:+15551234567", true},
        {"http://example.com/", true},
        {"http://example.com:8080/path?q=1#top", true},
        {"https://docs.example.org/a/b", true},
        {"HTTPS://Example.COM", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"java\tscript:alert(1)", false},
        {"quillmarch://auth/callback", false},
        {"ftp://example.com/", false},
        {"data:text/html,hi", false},
        {"smb://server/share", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scope_allows_url(scopes, c.url), c.allowed) << c.url;
}

} // namespace
} // namespace tide::manifest
