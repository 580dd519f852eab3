#pragma once

#include <gio/gio.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tide::testing {

// Calls a D-Bus method and runs the main loop until the reply arrives, so the process
// that serves the call (possibly this one) keeps working. Null with `error` set on
// failure; the caller owns the reply.
GVariant* call_dbus(GDBusConnection* connection, const std::string& service, const std::string& path,
                    const char* interface, const char* method, GVariant* parameters, const char* reply_type,
                    std::string& error);

// The StatusNotifierItem properties that are strings or object paths.
std::map<std::string, std::string> read_item_properties(GDBusConnection* connection, const std::string& service,
                                                        const std::string& path, std::string& error);

// One node of a menu as dbusmenu exports it; the label as a panel shows it.
struct DbusMenuNode {
    int id = 0;
    std::string label;
    bool enabled = true;
    bool visible = true;
    std::string type;
    std::string children_display;
    std::vector<DbusMenuNode> children;
};

std::optional<DbusMenuNode> get_menu_layout(GDBusConnection* connection, const std::string& service,
                                            const std::string& menu_path, std::string& error);

// The menu as lines like the tray's own model shows it ("label", "label|disabled",
// "label|submenu", "---", children indented by two blanks), without the ids.
std::vector<std::string> menu_lines(const DbusMenuNode& root);

const DbusMenuNode* find_menu_item(const DbusMenuNode& root, const std::string& label);

// Sends the "clicked" event to the item, as a desktop does when the user picks it.
bool click_menu_item(GDBusConnection* connection, const std::string& service, const std::string& menu_path, int id,
                     std::string& error);

} // namespace tide::testing
