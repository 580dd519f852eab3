/*
 * Turns the session's state into a list of menu entries that knows no toolkit. build_tray_menu
 * picks the logged-out or the logged-in menu, and the latter nests the style choice as a submenu.
 * The ids of the items that act are the strings TrayActions::on_tray_menu_event looks for, so an
 * id must change in both places.
 */
#include "tray/tray_menu_model.h"

#include <fmt/format.h>

namespace tide::tray {

namespace {

constexpr auto check_mark = "\u2713 ";
// Two spaces stand in for the mark and its space, so marked and unmarked labels both start with
// two extra characters.
constexpr auto no_mark = "  ";

std::string marked(bool selected, const std::string& text)
{
    return (selected ? check_mark : no_mark) + text;
}

} // namespace

MenuEntry MenuEntry::item(std::string id, std::string label, Enablement enablement)
{
    return MenuEntry {MenuEntryKind::Item, std::move(id), std::move(label), enablement, {}};
}

MenuEntry MenuEntry::separator() { return MenuEntry {MenuEntryKind::Separator, {}, {}, Enablement::Enabled, {}}; }

MenuEntry MenuEntry::submenu(std::string id, std::string label, std::vector<MenuEntry> children)
{
    return MenuEntry {MenuEntryKind::Submenu, std::move(id), std::move(label), Enablement::Enabled, std::move(children)};
}

Menu logged_out_menu()
{
    return {
        MenuEntry::item("login", "Login to Quillmarch"),
        MenuEntry::separator(),
        MenuEntry::item("about", "About Quillmarch Tide"),
        MenuEntry::separator(),
        MenuEntry::item("quit", "Quit"),
    };
}

MenuEntry style_submenu(const std::vector<auth::Style>& styles, const std::optional<std::string>& selected_style_id)
{
    std::vector<MenuEntry> entries;
    entries.push_back(MenuEntry::item("style_none", marked(!selected_style_id, "No Style (Raw Text)")));
    if (!styles.empty())
        entries.push_back(MenuEntry::separator());
    for (const auth::Style& style : styles) {
        // A selected id that matches no listed style marks nothing at all: "No Style" is marked
        // only when no id is set.
        bool selected = selected_style_id && *selected_style_id == style.id;
        // A style with the id "formal" gets "style_formal"; the event handler cuts off the
        // six-character prefix to get the id back.
        entries.push_back(MenuEntry::item("style_" + style.id, marked(selected, style.name)));
    }
    // "styles_menu" does not begin with "style_", so the event handler cannot take the submenu's
    // own id for a style.
    return MenuEntry::submenu("styles_menu", "Select Style", std::move(entries));
}

Menu logged_in_menu(const std::optional<auth::User>& user, const std::vector<auth::Style>& styles,
                    const std::optional<std::string>& selected_style_id)
{
    std::string email = user ? user->email : std::string("Unknown");
    return {
        MenuEntry::item("toggle_dictation", "Start Dictation"),
        MenuEntry::separator(),
        MenuEntry::item("user_info", fmt::format("Logged in as: {}", email), Enablement::Disabled),
        MenuEntry::separator(),
        style_submenu(styles, selected_style_id),
        MenuEntry::separator(),
        MenuEntry::item("settings", "Settings"),
        MenuEntry::item("logout", "Logout"),
        MenuEntry::separator(),
        MenuEntry::item("quit", "Quit"),
    };
}

Menu build_tray_menu(auth::SessionCommands& session)
{
    bool logged_in = session.is_logged_in();
    auth::AuthState state = session.get_auth_state();
    if (!logged_in)
        return logged_out_menu();
    std::vector<auth::Style> styles = session.get_styles();
    // The selection comes from a second read, made after get_styles, while the user comes from the
    // read before it.
    std::optional<std::string> selected_style_id = session.get_auth_state().selected_style_id;
    return logged_in_menu(state.user, styles, selected_style_id);
}

} // namespace tide::tray
