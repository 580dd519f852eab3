/*
 * Table-driven tests of how a session turns into a tray menu. Each case fills a new FakeSession,
 * builds the menu, flattens it to text lines with menu_text and compares them with the expected
 * lines. The surrounding logged-in lines come from one helper, so the style cases spell out only
 * the submenu. The last test reads the entries directly, to check the fields of separators and the
 * exact bytes of a label.
 */
#include "tray/tray_menu_model.h"

#include "menu_text.h"
#include "tray_fakes.h"

#include <gtest/gtest.h>

namespace {

using tide::testing::FakeSession;
using tide::testing::menu_text;
using tide::tray::build_tray_menu;

using Lines = std::vector<std::string>;

// A line is the item's id and label joined by a bar, with a further part for disabled items and
// submenus, and a separator is three dashes.
const Lines logged_out_lines = {
    "login|Login to Quillmarch", "---", "about|About Quillmarch Tide", "---", "quit|Quit",
};

Lines logged_in_lines(const std::string& email, const Lines& style_lines)
{
    Lines lines = {"toggle_dictation|Start Dictation", "---", "user_info|Logged in as: " + email + "|disabled", "---",
                   "styles_menu|Select Style|submenu"};
    for (const auto& line : style_lines)
        lines.push_back("  " + line);
    lines.insert(lines.end(), {"---", "settings|Settings", "logout|Logout", "---", "quit|Quit"});
    return lines;
}

// The tokens alone choose between the two menus. The user only supplies the email in the label,
// which becomes "Unknown" when tokens exist without a user.
TEST(TrayMenuModel, MenuFollowsBothTokensAlone)
{
    struct Case {
        const char* name;
        std::optional<std::string> access_token;
        std::optional<std::string> refresh_token;
        std::optional<std::string> email;
        Lines expected;
    };
    const Case cases[] = {
        {"nobody", std::nullopt, std::nullopt, std::nullopt, logged_out_lines},
        {"user without tokens", std::nullopt, std::nullopt, "a@b.c", logged_out_lines},
        {"user with access token only", "a", std::nullopt, "a@b.c", logged_out_lines},
        {"user with refresh token only", std::nullopt, "r", "a@b.c", logged_out_lines},
        {"both tokens and a user", "a", "r", "a@b.c", logged_in_lines("a@b.c", {"style_none|✓ No Style (Raw Text)"})},
        {"both tokens, no readable user", "a", "r", std::nullopt,
         logged_in_lines("Unknown", {"style_none|✓ No Style (Raw Text)"})},
        {"empty tokens still count", "", "", "x@y", logged_in_lines("x@y", {"style_none|✓ No Style (Raw Text)"})},
    };
    for (const auto& c : cases) {
        // A new session for each row keeps tokens or a user from one case out of the next.
        FakeSession session;
        session.state.access_token = c.access_token;
        session.state.refresh_token = c.refresh_token;
        if (c.email)
            session.state.user = tide::auth::User {"u1", *c.email, std::nullopt, std::nullopt};
        EXPECT_EQ(menu_text(build_tray_menu(session)), c.expected) << c.name;
    }
}

// "No Style" is marked only when no selection is stored at all. A stored id that matches nothing,
// or an empty string, unmarks it as well, so a stale selection leaves the submenu without a mark.
// The separator appears only when there are styles to set apart. Each style is compared on its
// own, which is why both entries with the id "dup" get the mark.
TEST(TrayMenuModel, StyleSubmenuMarksTheSelection)
{
    struct Case {
        const char* name;
        std::vector<tide::auth::Style> styles;
        std::optional<std::string> selected;
        Lines expected;
    };
    // A pointer to the static helper, which keeps the rows of the table short.
    auto style = FakeSession::style;
    const Case cases[] = {
        {"no styles, nothing selected", {}, std::nullopt, {"style_none|✓ No Style (Raw Text)"}},
        {"no styles, a stale selection", {}, "gone", {"style_none|  No Style (Raw Text)"}},
        {"styles, nothing selected",
         {style("formal", "Formal"), style("casual", "Casual")},
         std::nullopt,
         {"style_none|✓ No Style (Raw Text)", "---", "style_formal|  Formal", "style_casual|  Casual"}},
        {"second style selected",
         {style("formal", "Formal"), style("casual", "Casual")},
         "casual",
         {"style_none|  No Style (Raw Text)", "---", "style_formal|  Formal", "style_casual|✓ Casual"}},
        {"unknown selected id marks nothing",
         {style("formal", "Formal")},
         "other",
         {"style_none|  No Style (Raw Text)", "---", "style_formal|  Formal"}},
        {"selection compared byte for byte",
         {style("Formal", "Formal"), style("formal ", "Spaced")},
         "formal",
         {"style_none|  No Style (Raw Text)", "---", "style_Formal|  Formal", "style_formal |  Spaced"}},
        {"duplicate ids both marked, same item id",
         {style("dup", "First"), style("x", "Other"), style("dup", "Second")},
         "dup",
         {"style_none|  No Style (Raw Text)", "---", "style_dup|✓ First", "style_x|  Other", "style_dup|✓ Second"}},
        {"empty id gives the bare prefix",
         {style("", "Nameless id")},
         std::nullopt,
         {"style_none|✓ No Style (Raw Text)", "---", "style_|  Nameless id"}},
        {"empty id selected",
         {style("", "Nameless id")},
         "",
         {"style_none|  No Style (Raw Text)", "---", "style_|✓ Nameless id"}},
    };
    for (const auto& c : cases) {
        FakeSession session;
        session.log_in("me@example.org");
        session.state.styles = c.styles;
        session.state.selected_style_id = c.selected;
        // The session is logged in throughout, so the outer lines stay the same and a mismatch
        // points to the submenu. The case name in the message tells which row failed.
        EXPECT_EQ(menu_text(build_tray_menu(session)), logged_in_lines("me@example.org", c.expected)) << c.name;
    }
}

TEST(TrayMenuModel, EntriesCarryNoIdWhereNoneIsGiven)
{
    // Calls the logged-in builder directly with its parts, so no session or token check is
    // involved.
    tide::tray::Menu menu = tide::tray::logged_in_menu(std::nullopt, {FakeSession::style("a", "A")}, std::nullopt);
    for (const auto& entry : menu) {
        if (entry.kind == tide::tray::MenuEntryKind::Separator) {
            EXPECT_TRUE(entry.id.empty() && entry.label.empty() && entry.children.empty());
        }
    }
    // Entries are nested here, not flattened: the top level runs dictation, separator, user,
    // separator, submenu, which puts the submenu at 4. Its children are "No Style" at 0, the
    // separator at 1 and the single style at 2.
    const auto& submenu = menu.at(4);
    ASSERT_EQ(submenu.kind, tide::tray::MenuEntryKind::Submenu);
    EXPECT_EQ(submenu.children.at(1).kind, tide::tray::MenuEntryKind::Separator);
    EXPECT_TRUE(submenu.children.at(1).id.empty());
    // The mark is U+2713 followed by one blank, the unmarked form two blanks.
    EXPECT_EQ(submenu.children.at(0).label, "\xE2\x9C\x93 No Style (Raw Text)");
    EXPECT_EQ(submenu.children.at(2).label, "  A");
}

} // namespace
