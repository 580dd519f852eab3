/*
 * Tests check_command and origin_of_page on a small hand-made permission set, apart from the
 * application's real one. A check takes the command key, the origin of the page and the window
 * label, and answers with either the scope records for the call or a readable reason for refusing
 * it. The fixture combines grants so that each rule shows up in the result: which grants apply,
 * which scopes they add and in what order, and when a deny entry wins.
 */
#include "hostra/permissions/permission_check.h"

#include <gtest/gtest.h>

namespace hostra {
namespace {

// Builds a grant for the local page. The scope is a number that refers to an entry in
// command_scopes, not the record itself; without one the grant permits the command and adds no
// record.
CommandGrant grant(std::vector<std::string> windows, std::optional<std::uint64_t> scope = std::nullopt)
{
    return CommandGrant{.context = GrantContext::LocalPage, .window_patterns = std::move(windows), .scope = scope};
}

// A record with one allowed address pattern and nothing denied. Each use has a different address,
// so a comparison shows which record came through and in which position.
ScopeRecord only(const char* pattern) { return ScopeRecord{.allow = {Json{{"url", pattern}}}, .deny = {}}; }

// A small set with the shapes the check has to get right: several grants with
// different windows and scopes, a deny entry, a global scope and a missing scope.
PermissionSet fixture()
{
    PermissionSet set;
    // Four grants for one command: two for main that carry no usable record (one has no scope, the
    // other names number 99, which has no entry below), one for main with scope 1, and one for
    // dialog windows with scope 2.
    set.allowed_commands["plugin:fetcher|get"] = {grant({"main"}), grant({"main"}, 1), grant({"dialog-*"}, 2),
                                                  grant({"main"}, 99)};
    set.allowed_commands["plugin:fetcher|cancel"] = {grant({"main"})};
    set.allowed_commands["plugin:window|close"] = {grant({"main", "dialog-*"})};
    // Overlaps on purpose with the dialog-* pattern one line above, so dialog-login is both
    // allowed and denied while other dialogs are only allowed.
    set.denied_commands["plugin:window|close"] = {grant({"dialog-login"})};
    set.command_scopes[1] = only("https://one.example/*");
    set.command_scopes[2] = only("https://two.example/*");
    // Global scopes are keyed by plugin name, the part of the command key between the first colon
    // and the bar, so this one applies to both fetcher commands.
    set.global_scopes["fetcher"] = only("https://global.example/*");
    return set;
}

TEST(CheckCommand, CollectsTheScopesOfTheApplyingGrantsThenTheGlobalScope)
{
    const auto access = check_command(fixture(), "plugin:fetcher|get", PageOrigin::LocalPage, "main");
    ASSERT_TRUE(access.ok()) << access.error();
    // For main, the first, second and fourth grants apply. The first has no scope and number 99
    // has no record, so neither adds anything nor causes a refusal; scope 1 remains and the global
    // record follows it. The comparison is ordered, so swapping the two would fail.
    EXPECT_EQ(access->scopes, (std::vector{only("https://one.example/*"), only("https://global.example/*")}));

    // Only the dialog-* grant matches this label, so scope 1 must not leak in from the grants for
    // main.
    const auto dialog = check_command(fixture(), "plugin:fetcher|get", PageOrigin::LocalPage, "dialog-about");
    ASSERT_TRUE(dialog.ok()) << dialog.error();
    EXPECT_EQ(dialog->scopes, (std::vector{only("https://two.example/*"), only("https://global.example/*")}));
}

TEST(CheckCommand, GlobalScopeAppliesWhateverGrantLetTheCommandIn)
{
    // The single grant for this command names no scope, yet the plugin's global record still
    // arrives.
    const auto access = check_command(fixture(), "plugin:fetcher|cancel", PageOrigin::LocalPage, "main");
    ASSERT_TRUE(access.ok());
    EXPECT_EQ(access->scopes, std::vector{only("https://global.example/*")});
}

TEST(CheckCommand, RefusesByKeyOriginAndWindowWithReadableReasons)
{
    struct Case {
        const char* key;
        PageOrigin origin;
        const char* label;
        const char* error; // nullptr: allowed
    };
    // Each refusal has its own wording. A deny entry beats a matching allow pattern, as
    // dialog-login shows. A known command in the wrong window names that window, a remote page is
    // told that it is not the application's own, and a command without grants gets the short form.
    const Case cases[] = {
        {"plugin:window|close", PageOrigin::LocalPage, "main", nullptr},
        {"plugin:window|close", PageOrigin::LocalPage, "dialog-about", nullptr},
        {"plugin:window|close", PageOrigin::LocalPage, "dialog-login",
         "command plugin:window|close denied by the permission set"},
        {"plugin:window|close", PageOrigin::LocalPage, "overlay",
         "command plugin:window|close not allowed by the permission set for window \"overlay\""},
        {"plugin:window|close", PageOrigin::RemotePage, "main",
         "command plugin:window|close not allowed by the permission set: the calling page is not the "
         "application's own"},
        {"plugin:window|create", PageOrigin::LocalPage, "main",
         "command plugin:window|create not allowed by the permission set"},
    };
    for (const auto& c : cases) {
        const auto access = check_command(fixture(), c.key, c.origin, c.label);
        if (!c.error) {
            // The streamed text is evaluated only if the expectation fails, so error() is not
            // called on a successful result.
            EXPECT_TRUE(access.ok()) << c.key << " in " << c.label << ": " << access.error();
        } else {
            ASSERT_FALSE(access.ok()) << c.key << " in " << c.label;
            EXPECT_EQ(access.error(), c.error);
        }
    }
}

TEST(OriginOfPage, OnlyTheFrameworkSchemeOnLocalhostIsLocal)
{
    struct Case {
        const char* url;
        PageOrigin origin;
    };
    // The scheme and host are compared without regard to case, and a path or query is optional. A
    // port, a user name before the host, a longer host that merely begins with localhost, or
    // another scheme makes the page remote, as does text with no host at all. The default is
    // therefore the origin with fewer rights.
    const Case cases[] = {
        {"hostra://localhost/index.html", PageOrigin::LocalPage},
        {"hostra://localhost", PageOrigin::LocalPage},
        {"HOSTRA://LocalHost/assets/app.js?v=1", PageOrigin::LocalPage},
        {"hostra://localhost:8080/index.html", PageOrigin::RemotePage},
        {"hostra://localhost.evil.com/index.html", PageOrigin::RemotePage},
        {"hostra://evil@localhost/index.html", PageOrigin::RemotePage},
        {"hostra://other/index.html", PageOrigin::RemotePage},
        {"http://localhost/index.html", PageOrigin::RemotePage},
        {"https://quillmarch.app/", PageOrigin::RemotePage},
        {"about:blank", PageOrigin::RemotePage},
        {"", PageOrigin::RemotePage},
    };
    for (const auto& c : cases)
        EXPECT_EQ(origin_of_page(c.url), c.origin) << c.url;
}

} // namespace
} // namespace hostra
