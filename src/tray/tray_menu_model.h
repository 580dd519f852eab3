#pragma once

#include "auth/session_command_bodies.h"
#include "auth/session_records.h"

#include <optional>
#include <string>
#include <vector>

namespace tide::tray {

enum class MenuEntryKind { Item, Separator, Submenu };
enum class Enablement { Enabled, Disabled };

// One line of a tray menu, independent of any toolkit. Items and submenus carry the
// id the menu-event handler receives; separators carry none.
struct MenuEntry {
    MenuEntryKind kind = MenuEntryKind::Item;
    std::string id;
    std::string label;
    Enablement enablement = Enablement::Enabled;
    std::vector<MenuEntry> children; // a submenu's entries, top to bottom

    static MenuEntry item(std::string id, std::string label, Enablement enablement = Enablement::Enabled);
    static MenuEntry separator();
    static MenuEntry submenu(std::string id, std::string label, std::vector<MenuEntry> children);

    bool operator==(const MenuEntry&) const = default;
};

using Menu = std::vector<MenuEntry>;

// What the tray offers while nobody is logged in.
Menu logged_out_menu();

// What the tray offers with both tokens present. `user` is absent when the tokens came
// without a readable user record.
Menu logged_in_menu(const std::optional<auth::User>& user, const std::vector<auth::Style>& styles,
                    const std::optional<std::string>& selected_style_id);

// The style choice: "No Style" first, then one item per style in list order, the
// selected one(s) marked.
MenuEntry style_submenu(const std::vector<auth::Style>& styles, const std::optional<std::string>& selected_style_id);

// The menu for the session as it is now. The choice between the two menus follows
// `is_logged_in` alone, so tokens without a user still give the logged-in menu.
Menu build_tray_menu(auth::SessionCommands& session);

} // namespace tide::tray
