#pragma once

#include "hostra/result.h"
#include "tray/tray_icon_image.h"
#include "tray/tray_menu_model.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tide::tray {

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };
enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };

// A pointer event on a tray icon, as far as the platform reports one.
struct TrayIconEvent {
    TrayIconEventKind kind = TrayIconEventKind::Click;
    MouseButton button = MouseButton::Left;
    MouseButtonState button_state = MouseButtonState::Up;
};

struct TrayIconOptions {
    std::string id;
    RgbaImage icon;
    std::string tooltip;
    // An icon without a menu shows no menu at all.
    std::optional<Menu> menu;
    // Called on the main thread with the id of the picked item.
    std::function<void(const std::string& item_id)> on_menu_event;
    // Called on the main thread for pointer events on the icon.
    std::function<void(const TrayIconEvent&)> on_icon_event;
};

// The notification-area icons of the desktop, found again by their id. Every call
// runs on the main thread.
class TrayHost {
public:
    virtual ~TrayHost() = default;
    virtual hostra::Result<void> create_icon(TrayIconOptions options) = 0;
    virtual bool has_icon(std::string_view id) const = 0;
    // Replaces the whole menu of the icon with this id.
    virtual hostra::Result<void> set_menu(std::string_view id, const Menu& menu) = 0;
    // Takes the icon off the desktop; its handlers are never called again.
    virtual void remove_icon(std::string_view id) = 0;
};

} // namespace tide::tray
