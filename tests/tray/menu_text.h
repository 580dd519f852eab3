#pragma once

#include "tray/tray_menu_model.h"

#include <string>
#include <vector>

namespace tide::testing {

// A menu as lines ("id|label", "id|label|disabled", "---", children indented by two
// blanks), so a failing comparison shows the whole menu.
inline void append_menu_text(const tray::Menu& menu, const std::string& indent, std::vector<std::string>& lines)
{
    for (const auto& entry : menu) {
        if (entry.kind == tray::MenuEntryKind::Separator) {
            lines.push_back(indent + "---");
            continue;
        }
        std::string line = indent + entry.id + "|" + entry.label;
        if (entry.enablement == tray::Enablement::Disabled)
            line += "|disabled";
        if (entry.kind == tray::MenuEntryKind::Submenu)
            line += "|submenu";
        lines.push_back(line);
        append_menu_text(entry.children, indent + "  ", lines);
    }
}

inline std::vector<std::string> menu_text(const tray::Menu& menu)
{
    std::vector<std::string> lines;
    append_menu_text(menu, "", lines);
    return lines;
}

} // namespace tide::testing
