#pragma once

#include "hostra/app_handle.h"
#include "hostra/result.h"

namespace tide::tray {

// The tray menu's rebuild, as the command dispatcher runs it after a session change;
// tests substitute fakes.
class TrayMenu {
public:
    virtual ~TrayMenu() = default;
    virtual hostra::Result<void> update_tray_menu(hostra::AppHandle& app) = 0;
};

} // namespace tide::tray
